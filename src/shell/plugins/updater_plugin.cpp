/*
 * Gives the page three update commands that work on one shared State. A check stores the release
 * it found; installing then names that release by version and works on a copy of it, so a check
 * has to come first. The mutex guards the offer and the installing flag but is not held during
 * network or installer work. The settings are filled in by the constructor and only read
 * afterwards.
 */
#include "shell/plugins/updater_plugin.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/logging.h"

namespace shell {

using songloft::Result;
using songloft::err;
namespace updates = songloft::updates;

namespace {

auto log() { return songloft::logger("songloft_pro::updater"); }

constexpr std::uint32_t kDefaultCheckTimeoutMs = 30'000;

}  // namespace

// The command handlers share ownership, so a download still running keeps the State alive even
// when the plug-in is gone.
struct UpdaterPlugin::State {
  UpdaterSettings settings;
  std::mutex mutex;
  // The release the last check offered: the page names it by version, never
  // by URL, so it can only ever install what an endpoint offered.
  std::optional<updates::Release> offered;
  // True from the accepted install request until its handler returns; it turns away a second
  // install meanwhile.
  bool installing = false;
};

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
}

UpdaterPlugin::~UpdaterPlugin() = default;

// Optional fields that are absent are sent as null, so the record has the same keys for each
// release.
Json release_json(const updates::Release& r, const std::string& current_version) {
  return Json{{"version", r.version},
              {"currentVersion", current_version},
              {"body", r.notes ? Json(*r.notes) : Json(nullptr)},
              {"date", r.date ? Json(*r.date) : Json(nullptr)},
              {"required", r.required},
              {"manualDownloadUrl", r.manual_download_url ? Json(*r.manual_download_url) : Json(nullptr)},
              {"rawJson", r.raw}};
}

void UpdaterPlugin::register_commands(App& app, CommandRouter& router) {
  auto state = state_;

  router.add("updater.info", CommandRouter::Mode::Sync, [state](const Args&) -> Result<Json> {
    const auto& target = state->settings.config.target;
    return Json{{"version", target.current_version}, {"packageType", target.bundle_type}};
  });

  router.add("updater.check", CommandRouter::Mode::Blocking, [state](const Args& args) -> Result<Json> {
    auto timeout = args.optional<std::uint32_t>("timeoutMs");
    // A bad value fails here, while a missing one passes as an empty optional and gets the default
    // below.
    if (!timeout) return err(timeout.error());
    auto found = updates::check_for_update(state->settings.config,
                                           std::chrono::milliseconds(timeout->value_or(kDefaultCheckTimeoutMs)));
    if (!found) return err(found.error());
    // Locked only after the network request, so a slow check does not hold up an install command.
    std::lock_guard lock(state->mutex);
    // Finding nothing also overwrites the field and so withdraws an earlier offer.
    state->offered = *found;
    if (!*found) return Json(nullptr);
    return release_json(**found, state->settings.config.target.current_version);
  });

  // Borrowed from the app, which must therefore outlive a running download.
  EventEmitter* events = &app.events();
  router.add("updater.download_and_install", CommandRouter::Mode::Blocking,
             [state, events](const Args& args) -> Result<Json> {
    auto version = args.required<std::string>("version");
    if (!version) return err(version.error());
    updates::Release release;
    {
      std::lock_guard lock(state->mutex);
      if (state->installing) return err("An update is already being installed");
      if (!state->offered || state->offered->version != *version)
        return err("Version " + *version + " is not the offered update; check for updates again");
      // Copied, so a check that replaces the offer during the download does not change what is
      // installed.
      release = *state->offered;
      state->installing = true;
    }
    // Clears the flag on each way out, early error returns included; otherwise one failed download
    // would block later installs.
    struct Done {
      State* s;
      ~Done() {
        std::lock_guard lock(s->mutex);
        s->installing = false;
      }
    } done{state.get()};

    updates::DownloadEvents progress;
    progress.started = [events](std::optional<std::uint64_t> length) {
      events->emit("updater-download", Json{{"event", "Started"}, {"contentLength", length ? Json(*length) : Json(nullptr)}});
    };
    progress.progress = [events](std::uint64_t chunk) {
      events->emit("updater-download", Json{{"event", "Progress"}, {"chunkLength", chunk}});
    };
    progress.finished = [events] { events->emit("updater-download", Json{{"event", "Finished"}}); };

    auto package = updates::download_release(state->settings.config, release, progress);
    if (!package) return err(package.error());
    if (!state->settings.install) return err("Installing updates is not available in this build");
    if (auto ok = state->settings.install(*package); !ok) {
      log()->error("[updater] installing {} failed: {}", release.version, ok.error());
      return err(ok.error());
    }
    log()->info("[updater] {} installed; waiting for the restart", release.version);
    return Json(nullptr);
  });
}

}  // namespace shell
