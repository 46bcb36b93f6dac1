/*
 * Builds the GTK window around a WebKit view showing the application's page, and handles the
 * signals both raise. Setup runs in a fixed order: context and scheme, content manager with the
 * bridge script, settings, view, window, and the first load last. From then on control arrives in
 * static callbacks that receive the MainWindow as their data pointer: asset requests are answered
 * from embedded resources, bridge messages go to on_invoke with a reply to be given later, and
 * navigation stays in the view, goes to the browser or is dropped. window_ becomes null once the
 * widget is destroyed.
 */
#include "shell/window.h"

#include <libsoup/soup.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/logging.h"
#include "shell/asset_server.h"
#include "shell/bridge_script.h"
#include "shell/gpu.h"
#include "shell/plugins/opener_plugin.h"
#include "shell/system_font.h"

namespace shell {

namespace {

// The window name the interface gives its storage-provider authorization pop-up.
constexpr const char* kAuthPopupName = "songloft_oauth";

auto log() { return songloft::logger("songloft_pro::shell"); }

// A failure is also sent as an ordinary value, {"ok": false, "error": ...}, so the page has to
// look at "ok" to tell the two apart.
std::string reply_text(const songloft::Result<Json>& result) {
  Json answer = result.ok() ? Json{{"ok", true}, {"value", result.value()}}
                            : Json{{"ok", false}, {"error", result.error()}};
  // Invalid UTF-8 in a result must not abort the reply.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Drops the one reference that on_scheme_request put on the heap for a response; the asset's
// memory can go once the last owner has let go.
void release_asset_owner(gpointer owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

}  // namespace

MainWindow::MainWindow(const ShellConfig& config, WindowCallbacks callbacks)
    : config_(config), callbacks_(std::move(callbacks)) {}

songloft::Result<std::unique_ptr<MainWindow>> MainWindow::create(const ShellConfig& config, WindowCallbacks callbacks) {
  // On the heap from the start: its address is handed to the callbacks below as their data and
  // must stay the same when the pointer is returned.
  std::unique_ptr<MainWindow> self(new MainWindow(config, std::move(callbacks)));

  std::error_code ec;
  std::filesystem::create_directories(config.webview_data_dir, ec);
  if (ec) return songloft::err("cannot create " + config.webview_data_dir.string() + ": " + ec.message());
  std::filesystem::create_directories(config.webview_cache_dir, ec);
  if (ec) return songloft::err("cannot create " + config.webview_cache_dir.string() + ": " + ec.message());

  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", config.webview_data_dir.c_str(), "base-cache-directory",
      config.webview_cache_dir.c_str(), nullptr);
  self->context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  // Registered before the first load, which may already ask for this scheme. The data pointer is
  // borrowed, with no destroy notify, so the object has to outlive the requests.
  webkit_web_context_register_uri_scheme(self->context_, config.scheme.c_str(), &MainWindow::on_scheme_request,
                                         self.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context_);
  // Marked secure, content of the custom scheme does not count as mixed content; marked
  // CORS-enabled, it can be the target of cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

  // Writing reminders are desktop notifications. The app's own pages hold that
  // permission from the start: the page looks at it before it would ever ask,
  // and a first reminder spent on asking would be a reminder lost.
  g_signal_connect(self->context_, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                     auto* me = static_cast<MainWindow*>(data);
                     std::string own = me->config_.scheme + "://" + me->config_.host + "/";
                     GList* allowed = g_list_append(nullptr, webkit_security_origin_new_for_uri(own.c_str()));
                     if (!me->config_.dev_url.empty())
                       allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(me->config_.dev_url.c_str()));
                     webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
                     g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                   }),
                   self.get());

#ifdef SONGLOFT_ALLOW_AUTOMATION
  // The driver starts us with WEBKIT_INSPECTOR_SERVER set; only then is the
  // view handed over, so a test binary started by hand behaves like release.
  if (config.allow_automation && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) {
    // Has to be set before the view is built, because the view receives the flag as a construction
    // property.
    self->automation_ = true;
    webkit_web_context_set_automation_allowed(self->context_, TRUE);
    g_signal_connect(self->context_, "automation-started", G_CALLBACK(&MainWindow::on_automation_started), self.get());
  }
#endif

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // A fresh random value for each window. It is written into the bridge script and compared again
  // in on_script_message, which ties accepted commands to pages that received the script.
  gchar* secret = g_uuid_string_random();
  self->bridge_secret_ = secret;
  g_free(secret);
  std::string bridge_source = kBridgeScript;
  // The placeholder must occur in the script: a failed find gives npos, and replace would then
  // throw. Only its first occurrence is filled in.
  bridge_source.replace(bridge_source.find(kBridgeSecretPlaceholder), std::strlen(kBridgeSecretPlaceholder),
                        self->bridge_secret_);
  // Only our own pages get the bridge (and with it the secret).
  std::vector<std::string> own_patterns = {config.scheme + "://" + config.host + "/*"};
  if (!config.dev_url.empty()) {
    if (GUri* dev = g_uri_parse(config.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
      gchar* origin = g_uri_join(G_URI_FLAGS_NONE, g_uri_get_scheme(dev), nullptr, g_uri_get_host(dev),
                                 g_uri_get_port(dev), "/*", nullptr, nullptr);
      own_patterns.emplace_back(origin);
      g_free(origin);
      g_uri_unref(dev);
    }
  }
  // Borrows the strings of own_patterns, which must not change until the script object is made.
  // The closing null ends the list.
  std::vector<const gchar*> allow;
  for (const auto& p : own_patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  // Injected at document start so the bridge exists before the page's own scripts run, and only in
  // the top frame, so embedded frames do not receive the key.
  WebKitUserScript* bridge = webkit_user_script_new(bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  for (const auto& source : config.startup_scripts) {
    // With null in place of an allow list there is no URL filter: these scripts run in the top
    // frame of whatever page the view loads, so they must not carry the bridge key.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  gchar* font_name = nullptr;
  // Needs GTK to be initialised with a display, as there are no default settings otherwise. The
  // returned string is a copy to be freed.
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &font_name, nullptr);
  std::string font_sheet = system_font_style_sheet(font_name != nullptr ? font_name : "");
  g_free(font_name);
  if (!font_sheet.empty()) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(font_sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  // The detail after "::" limits the signal to this one handler name. Connecting before
  // registering means no message can arrive while nobody listens.
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&MainWindow::on_script_message), self.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName, nullptr))
    return songloft::err("cannot register the command bridge");

  // The web inspector is enabled only when the page comes from a dev URL.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-media-stream", TRUE, "enable-mediasource", TRUE, "enable-webaudio", TRUE,
      "javascript-can-access-clipboard", TRUE, "enable-developer-extras", config.dev_url.empty() ? FALSE : TRUE,
      nullptr);
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    log()->info("[shell] no GPU render node: the web view paints on the processor without GL compositing");
  }

  // Context, content manager and the automation flag can be given only at construction, so
  // everything they depend on has to be complete by this point.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_, "user-content-manager",
                                             content, "settings", settings, "is-controlled-by-automation",
                                             self->automation_ ? TRUE : FALSE, nullptr));
  // The view holds its own references to settings and content manager; these two give up the ones
  // from their creation.
  g_object_unref(settings);
  g_object_unref(content);

  g_signal_connect(self->view_, "permission-request", G_CALLBACK(&MainWindow::on_permission_request), self.get());
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), self.get());
  g_signal_connect(self->view_, "create", G_CALLBACK(&MainWindow::on_create_popup), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), self.get());
  // When the page closes itself the window is destroyed directly. No delete-event is raised on
  // this path, so on_close_requested is not asked.
  g_signal_connect(self->view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* me = static_cast<MainWindow*>(data);
                     if (me->window_ != nullptr) gtk_widget_destroy(me->window_);
                   }),
                   self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_web_process_terminated),
                   self.get());

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(self->window_, config.window.label.c_str());
  gtk_window_set_role(GTK_WINDOW(self->window_), config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(self->window_), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(self->window_), config.window.width, config.window.height);
  GdkGeometry hints{};
  hints.min_width = config.window.min_width;
  hints.min_height = config.window.min_height;
  // Sets only a lower bound for resizing; the default size above is what the window opens with.
  gtk_window_set_geometry_hints(GTK_WINDOW(self->window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The container takes over the view's floating reference. view_ is a plain pointer and relies on
  // the window for its lifetime.
  gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
  g_signal_connect(self->window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), self.get());
  g_signal_connect(self->window_, "delete-event", G_CALLBACK(&MainWindow::on_delete_event), self.get());

  // Loading comes last, when the scheme, the scripts and the signal handlers are in place. A dev
  // URL replaces the embedded start page entirely.
  std::string start = config.dev_url.empty()
                          ? config.scheme + "://" + config.host + "/" + config.start_path
                          : config.dev_url;
  webkit_web_view_load_uri(self->view_, start.c_str());
  return self;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Disconnected first so that destroying the window here does not run on_destroy and call
    // on_closed in the middle of destruction.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (context_ != nullptr) g_object_unref(context_);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::present(const std::string& activation_token) {
  // A token from the launcher proves the user asked for us, so focus-stealing
  // prevention lets the window come forward instead of only flashing.
  if (!activation_token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), activation_token.c_str());
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::evaluate(const std::string& script) {
  // Returns before the script has run. With no callback given, neither its value nor an error in
  // it is reported back.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Goes through GTK's delete-event, so on_close_requested can still refuse; destroy() below skips
// that question.
void MainWindow::request_close() {
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

void MainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

// Decides whether an address belongs to the application, for asset requests and for navigation in
// both the main view and the pop-up. Null counts as foreign.
bool MainWindow::is_own_uri(const char* uri) const {
  if (uri == nullptr) return false;
  // The closing slash makes the prefix end at the host: with host "main", an address on "mainly"
  // does not match.
  std::string own = config_.scheme + "://" + config_.host + "/";
  if (std::strncmp(uri, own.c_str(), own.size()) == 0) return true;
  if (!config_.dev_url.empty()) {
    GUri* dev = g_uri_parse(config_.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr);
    GUri* target = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    // The path plays no part, so any page on the dev server matches. Ports are compared as
    // written: a missing port is -1 and differs from an explicit 80. An address that cannot be
    // parsed does not match.
    bool same = dev && target && g_strcmp0(g_uri_get_scheme(dev), g_uri_get_scheme(target)) == 0 &&
                g_strcmp0(g_uri_get_host(dev), g_uri_get_host(target)) == 0 &&
                g_uri_get_port(dev) == g_uri_get_port(target);
    if (dev) g_uri_unref(dev);
    if (target) g_uri_unref(target);
    return same;
  }
  return false;
}

// Serves the custom scheme. Each path finishes the request once, either with an error or with a
// response, since WebKit keeps the load waiting until then.
void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!self->is_own_uri(uri)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host in %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto asset = lookup_asset(self->config_.resource_prefix, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    log()->error("[asset_server] index.html is missing from the embedded assets");
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "index.html is missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are not copied: they point into the asset's memory. The shared_ptr on the heap keeps
  // that memory alive until WebKit drops the last reference, which can be long after this function
  // returns.
  GBytes* bytes = g_bytes_new_with_free_func(asset->data, asset->size, release_asset_owner,
                                             new std::shared_ptr<const void>(asset->owner));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, as the response later does to the stream, so
  // the local ones can go at once.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(asset->size).c_str());
  if (!self->config_.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", self->config_.content_security_policy.c_str());
  // Stops WebKit from guessing a type from the content, so the asset's mime_type has to be right
  // for scripts and style sheets to be accepted.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, which is why they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Entry point for page commands: checks shape and key, then passes the command on. TRUE tells
// WebKit that the reply is taken care of, even if it is given after the return.
gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  JSCContext* js = jsc_value_get_context(value);
  // The context and the reply are lent for the duration of this signal only, while the answer may
  // come later; both are kept alive until answer releases them.
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  // The reply must happen exactly once and on the main thread; every path
  // below ends in this function.
  auto answer = [js, reply](songloft::Result<Json> result) {
    std::string text = reply_text(result);
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    // Gives back the references taken above. A second call would release them twice, and a call
    // that never comes would leak them and leave the page waiting.
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };

  if (!jsc_value_is_string(value)) {
    answer(songloft::err("Invalid command message: expected a JSON text"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  // The last argument turns parse exceptions off: broken JSON yields a discarded value, tested
  // next, instead of an exception thrown through the C signal code.
  Json message = Json::parse(raw, nullptr, false);
  g_free(raw);
  // The order matters: each test makes the next one valid, so "cmd" is looked up only in an object
  // that contains it. {"cmd": 5} is refused because the name is not a string.
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer(songloft::err("Invalid command message: expected {\"cmd\": name, \"args\": object}"));
    return TRUE;
  }
  // Compared before the command name or its arguments are used, so a message without the right key
  // never reaches on_invoke.
  if (!message.contains("key") || !message["key"].is_string() || message["key"].get<std::string>() != self->bridge_secret_) {
    log()->warn("[shell] a command without the bridge's key was refused");
    answer(songloft::err("Commands are only accepted from the application's own pages"));
    return TRUE;
  }
  std::string name = message["cmd"].get<std::string>();
  // Missing arguments become an empty object, so handlers do not have to tell "none" from "empty".
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  // The duty to reply moves along with answer: whoever receives it has to call it on the main
  // thread.
  self->callbacks_.on_invoke(name, std::move(args), std::move(answer));
  return TRUE;
}

gboolean MainWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Microphone (dictation, voice memos), clipboard and desktop notifications
  // (writing reminders) are features of the app; nothing else is granted.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
      WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE marks the request as handled, so WebKit does not apply its default on top of the decision
  // just made.
  return TRUE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Other decisions, such as those about a response, are left to WebKit's default by returning
  // FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // Under automation navigation inside the view is unrestricted. The exemption does not cover new
  // windows: even one for an own page falls through to the code below unless it carries the
  // pop-up's name.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (self->is_own_uri(uri) || self->automation_ ||
                                                                g_str_has_prefix(uri, "about:")))
    return FALSE;
  // Connecting a storage provider needs a real pop-up: the provider's page
  // sends the user back to our own callback page, which must reach this
  // window as its opener. The user's browser cannot load our scheme, so the
  // pop-up is a second view of ours (see on_create_popup).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      g_strcmp0(webkit_navigation_action_get_frame_name(action), kAuthPopupName) == 0)
    return FALSE;
  // The window only ever shows the app. Web links open in the user's browser;
  // anything else (a file dropped outside a drop zone, say) is ignored so the
  // app is never replaced by it.
  webkit_policy_decision_ignore(decision);
  if (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:")) {
    (void)open_url(uri);  // a failure is logged where it happens
  } else {
    log()->info("[shell] navigation to {} ignored", uri);
  }
  return TRUE;
}

GtkWidget* MainWindow::on_create_popup(WebKitWebView* view, WebKitNavigationAction*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Related to the app's view, so it shares its web process and storage and
  // stays reachable as window.opener. It gets a content manager of its own:
  // the provider's pages must never see the command bridge.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // WebKit loads the requested address into the view returned from here. The settings object is
  // the main view's own, so a change to it affects both.
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager", content,
                                             "settings", webkit_web_view_get_settings(view), "is-controlled-by-automation",
                                             self->automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_signal_connect(popup, "decide-policy", G_CALLBACK(&MainWindow::on_popup_decide_policy), self);
  // The window is made only now because the size the page asked for is known at this point, not
  // when the view is created.
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(+[](WebKitWebView* p, gpointer d) {
                     auto* me = static_cast<MainWindow*>(d);
                     GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                     if (me->window_ != nullptr) gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(me->window_));
                     // Closing the main window takes the pop-up with it.
                     gtk_window_set_destroy_with_parent(GTK_WINDOW(win), TRUE);
                     gtk_window_set_title(GTK_WINDOW(win), me->config_.window.title.c_str());
                     GdkRectangle geometry{};
                     webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(p), &geometry);
                     // Width and height fall back separately: a request for 600 by 0 opens at 600
                     // by 660.
                     gtk_window_set_default_size(GTK_WINDOW(win), geometry.width > 0 ? geometry.width : 540,
                                                 geometry.height > 0 ? geometry.height : 660);
                     gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(p));
                     // window.close() from the page (the callback page does it) ends the whole window.
                     g_signal_connect(p, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                                      win);
                     gtk_widget_show_all(win);
                   }),
                   self);
  log()->info("[shell] authorization pop-up opened");
  return GTK_WIDGET(popup);
}

gboolean MainWindow::on_popup_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                            gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The provider answers with a redirect to our callback page, and WebKit
  // follows redirects only between http(s) addresses: the pop-up loads our
  // page itself instead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && webkit_navigation_action_is_redirect(action) &&
      self->is_own_uri(uri)) {
    // Copied first, since the address belongs to the decision's request and is still needed after
    // the decision has been ignored.
    std::string target = uri;
    webkit_policy_decision_ignore(decision);
    // This load is not a redirect, so it does not enter this branch again; is_own_uri lets it
    // through below.
    webkit_web_view_load_uri(view, target.c_str());
    return TRUE;
  }
  // The pop-up browses the provider's pages and comes back to ours; it opens nothing further.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "about:") ||
       self->is_own_uri(uri)))
    return FALSE;
  // Also reached by each new-window request of the pop-up, whatever its address, because the test
  // above accepts only navigation in place.
  log()->info("[shell] pop-up navigation to {} ignored", uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Committed means the new document has replaced the old one. This happens for each load, so
  // on_page_loaded runs again after a reload and must cope with repeats.
  if (event == WEBKIT_LOAD_COMMITTED && self->callbacks_.on_page_loaded) self->callbacks_.on_page_loaded();
}

void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log()->error("[shell] the web process ended ({}); reloading the page",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  // The same view is used again, so its injected scripts and connected handlers stay in place;
  // state the page held only in memory is lost.
  webkit_web_view_reload(view);
}

gboolean MainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // TRUE stops GTK from closing the window. Without a callback, or when it returns false, closing
  // goes ahead.
  return self->callbacks_.on_close_requested && self->callbacks_.on_close_requested() ? TRUE : FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared before on_closed is called, so the callback already sees the window as gone and the
  // destructor does not destroy it a second time.
  self->window_ = nullptr;
  if (self->callbacks_.on_closed) self->callbacks_.on_closed();
}

#ifdef SONGLOFT_ALLOW_AUTOMATION
void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "songloft-zez");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Passes on the MainWindow pointer, which the handler below needs to find the view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&MainWindow::on_automation_create_view), data);
  log()->info("[shell] automation session started");
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // The driver gets the existing application view instead of a new one; it was built with the
  // automation flag set, as WebKit requires for this.
  return static_cast<MainWindow*>(data)->view_;
}
#endif

}  // namespace shell
