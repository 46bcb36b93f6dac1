#pragma once
// Our webview application shell: one GTK window holding a WebKit view, the
// embedded user interface served under the application's own scheme, a
// command router, an event emitter, managed state and plug-ins. Nothing
// outside src/shell/ includes GTK or WebKit; everything else talks to this.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/command_router.h"
#include "shell/runtime.h"

namespace shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
};

struct ShellConfig {
  std::string app_id;
  std::string scheme = "songloft";          // pages live at songloft://main/...
  std::string host = "main";
  std::string start_path = "index.html";
  std::string resource_prefix;              // GResource folder of the UI files
  std::string content_security_policy;      // sent with every page
  std::filesystem::path webview_data_dir;   // IndexedDB, local storage, cookies
  std::filesystem::path webview_cache_dir;
  WindowConfig window;
  std::string dev_url;                      // non-empty: load this instead (development builds)
  std::vector<std::string> startup_scripts; // run in every page before its own scripts
  bool allow_automation = false;            // honoured only when compiled in
};

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual const char* name() const = 0;
  // Commands of a plug-in are named "{plugin}.{command}" so they never collide
  // with the application's own table.
  virtual void register_commands(App& app, CommandRouter& router) = 0;
};

// Delivers events to the window. Safe to call from any thread; events sent
// before the page has loaded are dropped, as the page has no listener yet.
class EventEmitter {
 public:
  void emit(const std::string& event, const Json& payload);

 private:
  friend class App;
  std::function<void(std::string script)> sink_;
  std::mutex mutex_;
};

class App {
 public:
  explicit App(ShellConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  App& plugin(std::unique_ptr<Plugin> plugin);
  App& commands(CommandRouter router);
  App& setup(std::function<void(App&)> hook);

  template <class T>
  App& manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
    return *this;
  }
  template <class T>
  T& state() const {
    return *std::static_pointer_cast<T>(states_.at(std::type_index(typeid(T))));
  }

  const ShellConfig& config() const { return config_; }
  Runtime& runtime() { return runtime_; }
  EventEmitter& events() { return events_; }

  // The GtkWindow* of the main window (for plug-ins that parent dialogs);
  // null before run().
  void* native_window() const;

  // Builds the window and runs the event loop until the window closes.
  // Returns the process exit status: 0, or 101 when the shell cannot be built.
  int run();
  // Brings the window to the front; safe from any thread, a no-op before
  // run() and after the window closed.
  void present(std::string activation_token = {});
  // Closes the window and ends run() with `exit_code`.
  void quit(int exit_code = 0);

  // Time since the App was created, for start-up measurements.
  std::chrono::milliseconds uptime() const;

 private:
  friend struct AppAccess;
  void invoke(const std::string& name, Json args, Reply reply);

  ShellConfig config_;
  Runtime runtime_;
  EventEmitter events_;
  CommandRouter app_commands_;
  CommandRouter shell_commands_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(App&)>> setup_hooks_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::chrono::steady_clock::time_point created_;
  int exit_code_ = 0;
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace shell
