#include "shell/app.h"

#include <gtk/gtk.h>

#include "platform/logging.h"
#include "shell/asset_server.h"
#include "shell/window.h"

namespace shell {

namespace {
auto log() { return songloft::logger("songloft_pro::shell"); }
}  // namespace

struct App::Native {
  std::unique_ptr<MainWindow> window;
  bool page_loaded = false;
  bool first_render_logged = false;
  // The page asked to be offered close requests (it may have unsaved work).
  bool close_guard = false;
  std::chrono::steady_clock::time_point close_offered{};
};

namespace {
// A page that does not answer a close request within this time no longer
// holds the window: the next close request goes through.
constexpr std::chrono::seconds kCloseAnswerTime{5};
}  // namespace

void EventEmitter::emit(const std::string& event, const Json& payload) {
  std::string script = "window.__songloftHostDispatch && window.__songloftHostDispatch(" + Json(event).dump() + "," +
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  std::lock_guard lock(mutex_);
  if (sink_) sink_(std::move(script));
}

App::App(ShellConfig config)
    : config_(std::move(config)), runtime_(4), created_(std::chrono::steady_clock::now()), native_(new Native) {
  // The shell's own commands: the page reports its first painted frame so
  // start-up time can be measured from outside.
  shell_commands_.add("window.ready", CommandRouter::Mode::Sync, [this](const Args&) -> songloft::Result<Json> {
    if (!native_->first_render_logged) {
      native_->first_render_logged = true;
      log()->info("[shell] first render after {} ms", uptime().count());
    }
    return Json(nullptr);
  });
  shell_commands_.add("window.set_close_guard", CommandRouter::Mode::Sync, [this](const Args& args) -> songloft::Result<Json> {
    auto enabled = args.required<bool>("enabled");
    if (!enabled) return songloft::err(enabled.error());
    native_->close_guard = enabled.value();
    native_->close_offered = {};  // the page also acknowledges each close request this way
    return Json(nullptr);
  });
  shell_commands_.add("window.close", CommandRouter::Mode::Sync, [this](const Args&) -> songloft::Result<Json> {
    // After the reply has gone back to the page.
    Runtime::on_main([this] {
      if (native_->window) native_->window->destroy();
    });
    return Json(nullptr);
  });
#ifdef SONGLOFT_ALLOW_AUTOMATION
  // Tests have no window manager to press the close button.
  shell_commands_.add("window.request_close_for_tests", CommandRouter::Mode::Sync, [this](const Args&) -> songloft::Result<Json> {
    Runtime::on_main([this] {
      if (native_->window) native_->window->request_close();
    });
    return Json(nullptr);
  });
#endif
}

App::~App() = default;

App& App::plugin(std::unique_ptr<Plugin> plugin) {
  plugin->register_commands(*this, shell_commands_);
  plugins_.push_back(std::move(plugin));
  return *this;
}

App& App::commands(CommandRouter router) {
  app_commands_ = std::move(router);
  return *this;
}

App& App::setup(std::function<void(App&)> hook) {
  setup_hooks_.push_back(std::move(hook));
  return *this;
}

void* App::native_window() const { return native_->window ? native_->window->gtk_window() : nullptr; }

std::chrono::milliseconds App::uptime() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - created_);
}

void App::invoke(const std::string& name, Json args, Reply reply) {
  if (!args.is_object()) {
    reply(songloft::err("Invalid arguments for " + name + ": expected one JSON object"));
    return;
  }
  // The application's table first; names it does not know are the shell's.
  if (app_commands_.dispatch(name, args, runtime_, reply)) return;
  if (shell_commands_.dispatch(name, std::move(args), runtime_, reply)) return;
  reply(songloft::err("Unknown command: " + name));
}

int App::run() {
  // The window manager and the desktop match the window to our desktop entry
  // and icon by this name (WM_CLASS on X11, the app id on Wayland).
  if (!config_.app_id.empty()) g_set_prgname(config_.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    log()->error("[shell] cannot open the display");
    return 101;
  }
  if (!lookup_asset(config_.resource_prefix, "index.html")) {
    log()->error("[shell] the embedded user interface has no index.html");
    return 101;
  }

  if (!config_.app_id.empty()) gtk_window_set_default_icon_name(config_.app_id.c_str());

  WindowCallbacks callbacks;
  callbacks.on_invoke = [this](const std::string& name, Json args, Reply reply) {
    invoke(name, std::move(args), std::move(reply));
  };
  callbacks.on_page_loaded = [this] {
    native_->page_loaded = true;
    native_->close_guard = false;  // a new page registers again
  };
  callbacks.on_close_requested = [this] {
    if (!native_->close_guard || !native_->page_loaded) return false;
    auto now = std::chrono::steady_clock::now();
    bool unanswered = native_->close_offered != std::chrono::steady_clock::time_point{};
    if (unanswered && now - native_->close_offered > kCloseAnswerTime) {
      log()->warn("[shell] the page did not answer the last close request; closing");
      return false;
    }
    if (!unanswered) native_->close_offered = now;
    events_.emit("close-requested", Json::object());
    return true;
  };
  callbacks.on_closed = [] { gtk_main_quit(); };

  auto window = MainWindow::create(config_, std::move(callbacks));
  if (!window) {
    log()->error("[shell] cannot build the window: {}", window.error());
    return 101;
  }
  native_->window = std::move(window).value();
  {
    std::lock_guard lock(events_.mutex_);
    events_.sink_ = [this](std::string script) {
      Runtime::on_main([this, script = std::move(script)] {
        if (native_->window && native_->page_loaded) native_->window->evaluate(script);
      });
    };
  }

  for (auto& hook : setup_hooks_) hook(*this);
  native_->window->show();
  gtk_main();

  {
    std::lock_guard lock(events_.mutex_);
    events_.sink_ = nullptr;
  }
  native_->window.reset();
  return exit_code_;
}

void App::present(std::string activation_token) {
  Runtime::on_main([this, token = std::move(activation_token)] {
    if (native_->window) native_->window->present(token);
  });
}

void App::quit(int exit_code) {
  Runtime::on_main([this, exit_code] {
    exit_code_ = exit_code;
    gtk_main_quit();
  });
}

}  // namespace shell
