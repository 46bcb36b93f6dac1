/*
 * Parses version strings and orders them by Semantic Versioning precedence. parse_version peels
 * the text from the outside in: leading "v", build metadata, pre-release, then the three numbers.
 * compare relies on the parser having refused leading zeros in numeric identifiers, so a Version
 * filled in by hand must keep to that too. Build metadata is checked and then dropped, so it is
 * absent from text().
 */
#include "updates/version.h"

#include <algorithm>

namespace songloft::updates {

namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers' checks can refuse the
// gap.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  return out;
}

Result<Version> parse_version(const std::string& text) {
  const auto bad = [&](const std::string& reason) { return err("Invalid version '" + text + "': " + reason); };
  std::string s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  // Metadata is cut before the dash is looked for, as it may contain one: "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = s.find('+'); plus != std::string::npos) {
    for (const auto& id : split(s.substr(plus + 1), '.'))
      if (!identifier_chars(id)) return bad("malformed build metadata");
    s.erase(plus);
  }
  std::string pre;
  // Only the first dash separates; "1.0.0-rc-1" has the pre-release "rc-1".
  if (const auto dash = s.find('-'); dash != std::string::npos) {
    pre = s.substr(dash + 1);
    s.erase(dash);
    // An empty `pre` means "no pre-release" further down, so "1.0.0-" would otherwise pass as
    // 1.0.0.
    if (pre.empty()) return bad("empty pre-release");
  }
  const auto core = split(s, '.');
  if (core.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  std::uint64_t numbers[3];
  for (int i = 0; i < 3; ++i) {
    const auto& part = core[static_cast<std::size_t>(i)];
    if (!all_digits(part)) return bad("'" + part + "' is not a number");
    if (part.size() > 1 && part[0] == '0') return bad("'" + part + "' has a leading zero");
    // Any 18-digit number fits in 64 bits, so std::stoull cannot overflow.
    if (part.size() > 18) return bad("'" + part + "' is too large");
    numbers[i] = std::stoull(part);
  }
  Version v{numbers[0], numbers[1], numbers[2], {}};
  if (!pre.empty()) {
    for (const auto& id : split(pre, '.')) {
      if (!identifier_chars(id)) return bad("malformed pre-release");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return bad("'" + id + "' has a leading zero");
      v.pre_release.push_back(id);
    }
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // For 1.0.0-beta against 1.0.0 this compares false with true, which is less; two plain releases
  // compare equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release outranks any of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    // Identifiers have no length limit, so they are compared as text and never converted: "9" is
    // shorter than "10" and thus smaller. At equal length, text order is numeric order.
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger one.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so "beta" sorts before "beta.2".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace songloft::updates
