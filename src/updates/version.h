#pragma once
// Release versions as the update endpoints write them: MAJOR.MINOR.PATCH with
// an optional pre-release ("-beta.2") and build metadata ("+git.abc", which
// never affects order). A leading "v" is tolerated.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace songloft::updates {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release

  std::string text() const;
};

// Errors: "Invalid version '{text}': {reason}".
Result<Version> parse_version(const std::string& text);

// Precedence: numbers first; a pre-release sorts before its release;
// pre-release identifiers compare numerically when both are numbers, numbers
// before words, words by ASCII, and a shorter list first when one is a prefix.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace songloft::updates
