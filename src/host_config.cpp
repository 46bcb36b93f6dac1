/*
 * Builds the policy string for the interface's pages from an ordered table of directives, two of
 * which widen in development builds.
 */
#include "host_config.h"

#include <utility>

namespace songloft {

std::string content_security_policy(BuildKind kind) {
  // Development additionally allows inline script, eval and the local server on port 5173. That
  // address is spelled out here apart from kDevServerUrl, so a port change must touch both.
  const bool dev = kind == BuildKind::Development;
  const std::vector<std::pair<const char*, std::string>> directives = {
      {"default-src", "'self'"},
      {"script-src", dev ? "'self' 'wasm-unsafe-eval' 'unsafe-inline' 'unsafe-eval'" : "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"media-src", "'self' blob:"},
      {"connect-src", dev ? "'self' https: http://127.0.0.1:3000 http://127.0.0.1:5173 ws://127.0.0.1:5173"
                          : "'self' https: http://127.0.0.1:3000"},
      {"worker-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-ancestors", "'none'"},
      {"form-action", "'self'"},
  };
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

}  // namespace songloft
