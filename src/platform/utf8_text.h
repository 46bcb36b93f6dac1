#pragma once
// Paths on Linux are byte strings; the user interface sees JSON text. These
// decide which bytes may cross as they are and how the rest is shown.
#include <filesystem>
#include <string>
#include <string_view>

namespace songloft {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);

inline std::string lossy_path(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace songloft
