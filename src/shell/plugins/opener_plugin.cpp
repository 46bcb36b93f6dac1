/*
 * Hands links and files to the desktop's own programs, both for page commands and for host code
 * that calls the functions directly. Each request is checked first, by its scheme or by whether
 * the path exists, then goes to GIO's default handler and, if that fails, to xdg-open. Revealing a
 * file asks the file manager over D-Bus and falls back to opening the parent folder.
 */
#include "shell/plugins/opener_plugin.h"

#include <gio/gio.h>

#include <filesystem>

#include "platform/logging.h"

namespace shell {

namespace {

auto log() { return songloft::logger("songloft_pro::shell"); }

// Desktops without an indexed handler database (no desktop-file-utils, as on
// a minimal install) leave GIO without a default browser although one is
// installed; xdg-open knows the other ways of finding it.
bool spawn_xdg_open(const std::string& uri) {
  // Newly allocated absolute path, or null when xdg-open is not on PATH; argv borrows it, so it is
  // freed only after the spawn call.
  gchar* program = g_find_program_in_path("xdg-open");
  if (program == nullptr) return false;
  gchar* argv[] = {program, const_cast<gchar*>(uri.c_str()), nullptr};
  GError* error = nullptr;
  // True means the child was started, not that anything opened: its exit status is not seen here.
  const bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  if (!started) log()->warn("[opener] xdg-open could not start: {}", error ? error->message : "unknown error");
  g_clear_error(&error);
  g_free(program);
  return started;
}

songloft::Result<void> launch_uri(const std::string& uri, const std::string& what) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // Built before g_clear_error frees the message, and kept so that a failed xdg-open still reports
  // GIO's reason.
  std::string text = "Failed to open " + what + ": " + (error ? error->message : "unknown error");
  g_clear_error(&error);
  if (spawn_xdg_open(uri)) {
    log()->info("[opener] no default handler for {}; handed it to xdg-open", what);
    return {};
  }
  log()->warn("[opener] {}", text);
  return songloft::err(text);
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

songloft::Result<void> open_url(const std::string& url) {
  // rfind from position 0 can match only at the start, so these are prefix tests; they are
  // case-sensitive.
  if (!(url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0 || url.rfind("mailto:", 0) == 0))
    return songloft::err("Failed to open " + url + ": only http, https and mailto links can be opened");
  return launch_uri(url, url);
}

songloft::Result<void> open_path(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(path, ec)) return songloft::err("Failed to open " + path + ": no such file or folder");
  return launch_uri(file_uri(path), path);
}

songloft::Result<void> reveal_path(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return songloft::err("Failed to reveal " + path + ": no such file or folder");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    // The freedesktop file-manager interface selects the item; without it we
    // fall back to opening the containing folder.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // The call takes over the floating arguments, and waits at most 3000 ms for a file manager
    // that does not answer.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
    g_clear_error(&error);
  }
  // "/home/a/b.txt" gives "/home/a"; a bare "b.txt" has no parent, so the path itself is opened.
  auto parent = std::filesystem::path(path).parent_path();
  return open_path(parent.empty() ? path : parent.string());
}

void OpenerPlugin::register_commands(App&, CommandRouter& router) {
  // Turns a function on one string into a command handler: a missing argument or a failure becomes
  // an error reply, success becomes null.
  auto with_text = [](const char* key, songloft::Result<void> (*fn)(const std::string&)) {
    return [key, fn](const Args& args) -> songloft::Result<Json> {
      auto value = args.required<std::string>(key);
      if (!value) return songloft::err(value.error());
      auto done = fn(*value);
      if (!done) return songloft::err(done.error());
      return Json(nullptr);
    };
  };
  // Launching a handler and asking the file manager can each take seconds.
  router.add("opener.open_url", CommandRouter::Mode::Blocking, with_text("url", &open_url));
  router.add("opener.open_path", CommandRouter::Mode::Blocking, with_text("path", &open_path));
  router.add("opener.reveal_path", CommandRouter::Mode::Blocking, with_text("path", &reveal_path));
}

}  // namespace shell
