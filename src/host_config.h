#pragma once
// The static configuration of the desktop host: fixed at build time.
#include <string>
#include <vector>

namespace songloft {

enum class BuildKind { Release, Development };

// The content security policy sent with every page of the embedded interface.
std::string content_security_policy(BuildKind kind);

inline constexpr const char* kWindowLabel = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 600;
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:5173";
inline constexpr const char* kAssetScheme = "songloft";
inline constexpr const char* kAssetHost = "main";
inline constexpr const char* kAssetResourcePrefix = "/app/songloft/ui";

}  // namespace songloft
