/*
 * Resolves the application's directories from an environment lookup and from the link to the
 * running executable. Each directory carries its own Result, so a failed lookup spoils that entry
 * alone and the executable's folder does not depend on the environment.
 */
#include "platform/app_paths.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace songloft {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace {

Result<fs::path> base_dir(const EnvLookup& env, const char* xdg_var, const char* home_suffix) {
  // An unset, empty or relative value falls through to HOME. With XDG_STATE_HOME unset and
  // HOME=/home/u, the logs of "demo" land in /home/u/.local/state/demo/logs.
  if (auto v = env(xdg_var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
  auto home = env("HOME");
  if (!home || home->empty()) return err(std::string("neither $") + xdg_var + " nor $HOME is set");
  return fs::path(*home) / home_suffix;
}

Result<fs::path> under(Result<fs::path> base, const fs::path& rest) {
  // Passes the lookup error on unchanged instead of dereferencing a failed Result.
  if (!base) return base;
  return *base / rest;
}

}  // namespace

AppPaths xdg_app_paths(const std::string& app_id, const EnvLookup& env) {
  return AppPaths{
      under(base_dir(env, "XDG_DATA_HOME", ".local/share"), app_id),
      under(base_dir(env, "XDG_STATE_HOME", ".local/state"), fs::path(app_id) / "logs"),
      under(base_dir(env, "XDG_CACHE_HOME", ".cache"), app_id),
      executable_dir(),
  };
}

AppPaths fixed_app_paths(const fs::path& root) {
  return AppPaths{root / "data", root / "logs", root / "cache", root / "resources"};
}

Result<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err("cannot resolve the executable: " + ec.message());
  return exe.parent_path();
}

}  // namespace songloft
