/*
 * Assembles the settings the updater runs with and supplies the function that installs a
 * downloaded package. updater_settings starts from values compiled in through CMake, with
 * install_deb as the installer. When build::allow_automation is set, environment variables may
 * replace the release host, key and CA bundle, and the installer becomes one that copies the
 * package into a folder. Endpoints and allowed origins are built after that, so both follow a
 * replaced release host.
 */
#include "app/update_config.h"

#include <filesystem>

#include "app/build_info.h"
#include "app/host_config.h"
#include "platform/logging.h"
#include "shell/plugins/process_plugin.h"

#if !defined(SONGLOFT_RELEASE_HOST) || !defined(SONGLOFT_UPDATE_PUBLIC_KEY) || !defined(SONGLOFT_PACKAGE_TYPE)
#error "SONGLOFT_RELEASE_HOST, SONGLOFT_UPDATE_PUBLIC_KEY and SONGLOFT_PACKAGE_TYPE are CMake cache variables"
#endif

namespace fs = std::filesystem;

namespace songloft {

namespace {

// Trailing line ends and spaces go first, so "Reading\nE: failed\n\n" gives "E: failed" and not an
// empty line. Blank text gives an empty string.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The test build's stand-in for the package manager: the suite checks that
// exactly the verified package arrived here.
Result<void> record_install(const fs::path& dir, const fs::path& package) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Skipped when the folder could not be made, so ec still holds that first error. Overwriting
  // lets the same package be recorded twice.
  if (!ec) fs::copy_file(package, dir / package.filename(), fs::copy_options::overwrite_existing, ec);
  if (ec) return err("Install failed: " + ec.message());
  logger("songloft_pro::updater")->info("[updater] test build: recorded {} instead of installing it", package.filename().string());
  return {};
}

}  // namespace

Result<void> install_deb(const fs::path& package) {
  // apt-get takes an argument for a local file only if it contains a slash, so the package needs
  // its directory in the path. The -y keeps it from waiting for a confirmation.
  auto run = shell::run_process({"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", package.string()});
  if (!run) return err(run.error());
  // pkexec's own statuses: the prompt was dismissed, or authorisation refused.
  if (run->exit_status == 126 || run->exit_status == 127) return err("Installation was not authorised");
  // Status 100 with a last error line "E: failed" reads "The package manager stopped with status
  // 100: E: failed".
  if (run->exit_status != 0) {
    const std::string detail = last_line(run->standard_error);
    return err("The package manager stopped with status " + std::to_string(run->exit_status) +
               (detail.empty() ? "" : ": " + detail));
  }
  return {};
}

Result<shell::UpdaterSettings> updater_settings(const AppPaths& paths, const std::string& service_origin) {
  shell::UpdaterSettings s;
  std::string release_host = SONGLOFT_RELEASE_HOST;
  s.config.public_key = SONGLOFT_UPDATE_PUBLIC_KEY;
  s.install = install_deb;
  if constexpr (build::allow_automation) {
    if (auto host = process_env(kTestReleaseHostVariable)) {
      // A bad host is an error, not a silent return to the compiled-in one.
      if (!loopback_service_origin(*host))
        return err(std::string(kTestReleaseHostVariable) + " must be http://127.0.0.1:{port} or http://localhost:{port}, not '" + *host + "'");
      release_host = *host;
    }
    if (auto key = process_env(kTestUpdateKeyVariable)) s.config.public_key = *key;
    if (auto ca = process_env("SONGLOFT_TEST_CA_BUNDLE")) s.config.ca_bundle = *ca;
    // A test build never runs the package manager.
    auto dir = process_env(kTestInstallDirVariable);
    // The folder is captured by value because the lambda outlives this call. A missing variable is
    // reported when an install is tried, not while the settings are built.
    s.install = [dir](const fs::path& package) -> Result<void> {
      if (!dir) return err(std::string("Install failed: this test build installs nothing without ") + kTestInstallDirVariable);
      return record_install(*dir, package);
    };
  }
  s.config.endpoints = {service_origin + kServiceUpdatePath, release_host + kReleaseManifestPath};
  s.config.allowed_origins = {release_host, service_origin};
  s.config.target = updates::UpdateTarget{build::os, build::arch, build::version, SONGLOFT_PACKAGE_TYPE};
  // Without a cache folder, download_dir keeps its initial value.
  if (paths.cache) s.config.download_dir = *paths.cache / "updates";
  return s;
}

}  // namespace songloft
