#pragma once
// The static configuration of the desktop host: fixed at build time.
#include <string>
#include <vector>

#include "platform/result.h"

namespace songloft {

enum class BuildKind { Release, Development };

// The local service the page may reach over plain HTTP.
inline constexpr const char* kLocalServiceOrigin = "http://127.0.0.1:3000";

// The content security policy sent with every page of the embedded interface.
std::string content_security_policy(BuildKind kind, const std::string& local_service = kLocalServiceOrigin);

// Test builds only: end-to-end suites run their service on a free port and
// name it in this variable. Nothing but a plain-HTTP loopback origin is
// accepted, so the page can never be pointed anywhere else.
inline constexpr const char* kTestServiceOriginVariable = "SONGLOFT_TEST_SERVICE_ORIGIN";
Result<std::string> loopback_service_origin(const std::string& text);

// A script run before the page's own that tells it the service origin.
std::string service_origin_script(const std::string& origin);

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
