#pragma once
// Internal to the shell: the GTK window and its WebKit view. Only the shell's
// own sources include this header (it pulls in GTK and WebKit).
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.h"

namespace shell {

struct WindowCallbacks {
  // A command posted by the page; `reply` must be called exactly once, on the main thread.
  std::function<void(const std::string& name, Json args, Reply reply)> on_invoke;
  std::function<void()> on_page_loaded;
  std::function<void()> on_closed;
  // The window manager asked to close; answer true to keep the window open
  // (the page was offered the request and closes through `destroy`).
  std::function<bool()> on_close_requested;
};

class MainWindow {
 public:
  static songloft::Result<std::unique_ptr<MainWindow>> create(const ShellConfig& config, WindowCallbacks callbacks);
  ~MainWindow();

  void show();
  // Raises and focuses the window (a second start of the app asked for it).
  void present(const std::string& activation_token);
  void evaluate(const std::string& script);
  // Asks to close exactly as the window manager's close button does.
  void request_close();
  void destroy();
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

 private:
  MainWindow(const ShellConfig& config, WindowCallbacks callbacks);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create_popup(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_popup_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
#ifdef SONGLOFT_ALLOW_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
#endif

  bool is_own_uri(const char* uri) const;

  ShellConfig config_;
  WindowCallbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool automation_ = false;
  // Carried by every command from our own pages; see kBridgeSecretPlaceholder.
  std::string bridge_secret_;
};

}  // namespace shell
