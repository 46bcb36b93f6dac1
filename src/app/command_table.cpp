/*
 * Builds the table of named commands, each a thin handler that reads its arguments, calls a
 * service function and turns the result into JSON. A bad argument or a failed service call returns
 * as an error before any later step runs. Long-lived pieces are chosen once, while the table is
 * built, and captured by the handlers: the model source, the dialog service and the dictation
 * host. Handlers that need the app hold it by reference, so it must outlive the router, while the
 * paths are copied. Builds with allow_automation add environment overrides and scripted dialogs.
 */
#include "app/command_table.h"

#include "app/build_info.h"
#include "app/commands.h"
#include "speech/download.h"
#include "files/file_commands.h"
#include "platform/logging.h"
#include "speech/models.h"
#include "speech/offline_transcription.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/opener_plugin.h"
#include "transcription/dictation_commands.h"
#include "app/transcription_state.h"
#include "app/wire.h"

#ifndef SONGLOFT_MODEL_HOST_BASE
#error "SONGLOFT_MODEL_HOST_BASE must name the model repository (a CMake cache variable)"
#endif

namespace songloft {

using shell::Args;
using shell::CommandRouter;

namespace {

// Starts from an explicit array, so an empty list is sent as [] and not as null.
template <class T>
Json to_json_array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(Json(item));
  return out;
}

// Where models come from. A test build may point it at a local server that
// its own certificate authority vouches for.
DownloadSource model_source() {
  DownloadSource source{SONGLOFT_MODEL_HOST_BASE, ""};
  // With allow_automation off, this condition is a compile-time false and neither variable is
  // consulted.
  if constexpr (build::allow_automation) {
    if (auto base = process_env("SONGLOFT_TEST_MODEL_HOST")) source.base_url = *base;
    if (auto ca = process_env("SONGLOFT_TEST_CA_BUNDLE")) source.ca_bundle = *ca;
  }
  return source;
}

// Test builds: the suite cannot serve the published weights, so it serves
// files of the catalogue's sizes with content of its own and names their
// digests here ("file=sha256,..."). Sizes stay the catalogue's, so the
// listing judges the downloaded file exactly as it would a real one.
std::span<const ModelCatalogEntry> model_catalog() {
  if constexpr (build::allow_automation) {
    // Both statics are set on the first call and kept for the rest of the process, so later
    // changes to the variable have no effect. This one must come first, because the table's
    // initialiser reads it, and it keeps the text that the string views below point into.
    static const std::optional<std::string> raw = process_env("SONGLOFT_TEST_MODEL_DIGESTS");
    static const auto table = [] {
      // A copy, so the overrides leave models::catalog itself untouched.
      auto entries = models::catalog;
      std::string_view rest = raw ? std::string_view(*raw) : std::string_view();
      while (!rest.empty()) {
        auto comma = rest.find(',');
        auto item = rest.substr(0, comma);
        // Moves on before the item is examined, so the `continue` below cannot loop forever. For
        // "a=1,b=2" the first round takes "a=1" and leaves "b=2"; the second finds no comma, takes
        // the rest and leaves nothing.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        // Names that match no entry are ignored, and when a name is repeated the last digest wins.
        for (auto& e : entries)
          if (e.file_name == item.substr(0, eq)) e.sha256 = item.substr(eq + 1);
      }
      return entries;
    }();
    // The table is static, so the span handed out stays valid after the return.
    return table;
  }
  return models::catalog;
}

// Adapts the app's runtime to the plain callable the speech functions take. The callable refers to
// the app and must not be used after it is gone.
BlockingPool blocking_pool(shell::App& app) {
  return [&app](std::function<void()> task) { app.runtime().spawn_blocking(std::move(task)); };
}

// The native dialogs and the opener; a test build may answer them itself.
DialogService native_dialogs(shell::App& app) {
  return DialogService{
      [&app](const SaveDialogRequest& r) {
        shell::SaveDialogOptions options;
        options.title = "Save";
        options.suggested_name = r.suggested_name;
        if (r.filter) options.filters.push_back(shell::FileFilter{r.filter->name, r.filter->extensions});
        return shell::save_file_dialog(app, options);
      },
      [&app] { return shell::pick_folder_dialog(app, ""); },
      [](const std::string& path) { return shell::open_path(path); },
  };
}

// Each handler that shows a dialog captures its own copy of the service, so `dialogs` must already
// be in its final form when this is called.
void add_file_commands(CommandRouter& router, const DialogService& dialogs, const AppPaths& paths) {
  router.add("export_text_file", CommandRouter::Mode::Blocking, [dialogs](const Args& args) -> Result<Json> {
    auto name = args.required<std::string>("suggestedName");
    if (!name) return err(name.error());
    auto contents = args.required<std::string>("contents");
    if (!contents) return err(contents.error());
    auto filter_name = args.optional<std::string>("filterName");
    // Even an optional argument is checked for an error first; its absence is not an error and is
    // passed on as an empty optional.
    if (!filter_name) return err(filter_name.error());
    auto filter_extensions = args.optional<std::vector<std::string>>("filterExtensions");
    if (!filter_extensions) return err(filter_extensions.error());
    auto written = export_text_file(dialogs, ExportTextRequest{*name, *contents, *filter_name, *filter_extensions});
    if (!written) return err(written.error());
    return Json(*written);
  });

  router.add("pick_folder", CommandRouter::Mode::Blocking, [dialogs](const Args&) -> Result<Json> {
    auto folder = pick_folder(dialogs);
    if (!folder) return err(folder.error());
    // Two layers: the outer result is known to be good here, and the inner optional may hold no
    // folder, which the caller sees as null.
    return *folder ? Json(**folder) : Json(nullptr);
  });

  router.add("open_log_folder", CommandRouter::Mode::Sync, [dialogs, paths](const Args&) -> Result<Json> {
    if (auto ok = open_log_folder(dialogs, paths); !ok) return err(ok.error());
    return Json(nullptr);
  });

  router.add("get_hardware_info", CommandRouter::Mode::Async,
             [](const Args&) -> Result<Json> { return Json(get_hardware_info()); });
}

// Test builds: the suite answers the native dialogs through these commands.
void add_dialog_script_commands(CommandRouter& router, std::shared_ptr<ScriptedDialogs> script) {
  router.add("test.queue_dialog_answer", CommandRouter::Mode::Sync, [script](const Args& args) -> Result<Json> {
    auto answer = args.optional<std::string>("answer");
    if (!answer) return err(answer.error());
    // A call without "answer" still queues an entry, an empty one.
    script->queue_answer(*answer);
    return Json(nullptr);
  });
  router.add("test.dialogs_seen", CommandRouter::Mode::Sync, [script](const Args&) -> Result<Json> {
    Json out = Json::array();
    for (const auto& s : script->seen()) {
      // Starts as null so that every record carries the "filter" key, whether or not the dialog
      // had one.
      Json filter = nullptr;
      if (s.filter) filter = Json{{"name", s.filter->name}, {"extensions", s.filter->extensions}};
      out.push_back(Json{{"kind", s.kind}, {"detail", s.detail}, {"filter", filter}});
    }
    return out;
  });
}

// Dictation: the engine's commands over the one managed TranscriptionState.
// Events go to every window; the worker runs on the blocking pool.
void add_dictation_commands(CommandRouter& router, shell::App& app, const AppPaths& paths) {
  // Shared ownership lets the paths live on after this function returns; the whisper_initialize
  // handler holds a reference to them for as long as it exists.
  auto owned_paths = std::make_shared<AppPaths>(paths);
  auto host = std::make_shared<transcription::DictationHost>(transcription::DictationHost{
      *owned_paths, app.state<TranscriptionState>(), [&app](const TranscriptionEventDto& e) -> Result<void> {
        app.events().emit("transcription-event", Json(e));
        return {};
      }});
  // Set before any handler is registered. All four commands share this one host, so what one
  // changes in it the others see.
  host->deps.spawn = [&app](std::function<void()> task) { app.runtime().spawn_blocking(std::move(task)); };

  router.add("whisper_initialize", CommandRouter::Mode::Blocking, [host, owned_paths](const Args& args) -> Result<Json> {
    auto raw = args.optional<Json>("config");
    if (!raw) return err(raw.error());
    // A missing config is read as an empty object, and a malformed one is rejected before
    // whisper_initialize is called.
    auto config = whisper_config_from_json(raw->value_or(Json::object()), "config");
    if (!config) return err(config.error());
    if (auto ok = transcription::whisper_initialize(*host, std::move(*config)); !ok) return err(ok.error());
    return Json(nullptr);
  });
  router.add("whisper_start", CommandRouter::Mode::Async, [host](const Args&) -> Result<Json> {
    if (auto ok = transcription::whisper_start(*host); !ok) return err(ok.error());
    return Json(nullptr);
  });
  router.add("whisper_stop", CommandRouter::Mode::Blocking, [host](const Args&) -> Result<Json> {
    if (auto ok = transcription::whisper_stop(*host); !ok) return err(ok.error());
    return Json(nullptr);
  });
  router.add("whisper_dispose", CommandRouter::Mode::Async, [host](const Args&) -> Result<Json> {
    if (auto ok = transcription::whisper_dispose(*host); !ok) return err(ok.error());
    return Json(nullptr);
  });
}

}  // namespace

// Values in `seams` replace the defaults for the model source and the dialogs; where one is unset,
// the build's own choice is used.
CommandRouter command_table(shell::App& app, const AppPaths& paths, CommandSeams seams) {
  CommandRouter router;

  router.add("client_platform", CommandRouter::Mode::Sync,
             [](const Args&) -> Result<Json> { return Json(client_platform()); });

  router.add("list_audio_devices", CommandRouter::Mode::Blocking, [](const Args&) -> Result<Json> {
    auto devices = list_audio_devices();
    if (!devices) return err(devices.error());
    return to_json_array(*devices);
  });

  router.add("get_available_models", CommandRouter::Mode::Async, [paths](const Args&) -> Result<Json> {
    auto list = get_available_models(paths);
    if (!list) return err(list.error());
    return to_json_array(*list);
  });

  // Fixed when the table is built: every later download uses this same source. model_source() runs
  // even when a seam is given, and its result is then dropped.
  DownloadSource source = seams.model_source.value_or(model_source());
  router.add("download_whisper_model", CommandRouter::Mode::Blocking, [&app, paths, source](const Args& args) -> Result<Json> {
    auto name = args.required<std::string>("modelName");
    if (!name) return err(name.error());
    DownloadRequest request;
    request.model_name = *name;
    request.source = source;
    request.catalog = model_catalog();
    // Progress is emitted as events while the command is still running; the command's own answer
    // is the final path or an error.
    request.on_progress = [&app](const DownloadProgress& p) { app.events().emit("download-progress", Json(p)); };
    auto path = download_whisper_model(paths, blocking_pool(app), request);
    if (!path) return err(path.error());
    return Json(*path);
  });

  router.add("save_audio_temp", CommandRouter::Mode::Blocking, [](const Args& args) -> Result<Json> {
    auto bytes = args.required<std::vector<std::uint8_t>>("audioBytes");
    if (!bytes) return err(bytes.error());
    auto path = save_audio_temp(*bytes);
    if (!path) return err(path.error());
    return Json(*path);
  });

  router.add("transcribe_audio_local", CommandRouter::Mode::Blocking, [&app, paths](const Args& args) -> Result<Json> {
    auto audio = args.required<std::string>("audioPath");
    if (!audio) return err(audio.error());
    auto model = args.required<std::string>("modelName");
    if (!model) return err(model.error());
    auto language = args.optional<std::string>("language");
    // Language and prompt may be left out; they then reach the transcription as empty optionals.
    if (!language) return err(language.error());
    auto prompt = args.optional<std::string>("initialPrompt");
    if (!prompt) return err(prompt.error());
    auto result = transcribe_audio_local(paths, blocking_pool(app), TranscribeRequest{*audio, *model, *language, *prompt});
    if (!result) return err(result.error());
    return Json(*result);
  });

  DialogService dialogs = seams.dialogs.value_or(native_dialogs(app));
  if constexpr (build::allow_automation) {
    auto script = std::make_shared<ScriptedDialogs>();
    // Must happen before add_file_commands, whose handlers copy the service; wrapping it later
    // would leave them with the unscripted one. The script is shared with the test commands, so
    // the answers they queue reach the same object the wrapper was made from.
    dialogs = script->wrap(dialogs);
    add_dialog_script_commands(router, script);
  }
  add_file_commands(router, dialogs, paths);

  add_dictation_commands(router, app, paths);

  return router;
}

}  // namespace songloft
