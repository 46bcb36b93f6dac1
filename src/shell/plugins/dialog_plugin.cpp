/*
 * Shows GTK file choosers and message boxes for code running on worker threads, and exposes them
 * to the page as dialog commands. Each request posts a closure to the main loop that builds the
 * dialog, while the calling thread waits on a future; the dialog's response signal fulfils the
 * matching promise. GTK is thus touched only on the main loop, and waiting there would deadlock,
 * because the response could never be delivered. That is why the commands are registered as
 * Blocking. In automation builds an environment variable can supply the answer before a file
 * chooser is created.
 */
#include "shell/plugins/dialog_plugin.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

namespace shell {

namespace {

using Paths = std::vector<std::string>;

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = "*." + ext;
      // Matching is case-sensitive; accept "SONG.TXT" as well as "song.txt".
      std::string upper = pattern;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      // An extension without letters, such as "123", has the same upper-case form, so its pattern
      // is added once.
      if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Wrapped in a shared pointer by show_chooser: a promise can't be copied, but the closure posted
// to the main loop and the signal handler both need to reach it.
struct PendingChooser {
  std::promise<Paths> answer;
};

// Shows a native chooser on the main loop and completes the promise from its
// response signal; the main loop keeps running meanwhile.
std::future<Paths> show_chooser(App& app, GtkFileChooserAction action, const std::string& title,
                                std::function<void(GtkFileChooser*)> configure) {
  auto pending = std::make_shared<PendingChooser>();
  auto fut = pending->answer.get_future();
  // The title and the configure function are captured by value because the closure runs later on
  // another thread. `app` is captured by reference and must still exist by then.
  Runtime::on_main([&app, action, title, configure = std::move(configure), pending] {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.c_str(), static_cast<GtkWindow*>(app.native_window()), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    configure(GTK_FILE_CHOOSER(native));
    // A C signal carries just one untyped pointer, so a heap copy of the shared pointer travels as
    // the handler's data. The destroy callback given to g_signal_connect_data deletes it when the
    // connection goes away, whether or not a response came.
    auto* holder = new std::shared_ptr<PendingChooser>(pending);
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* p = static_cast<std::shared_ptr<PendingChooser>*>(data);
          Paths paths;
          // Any other response, such as Cancel or closing the window, leaves the list empty, and
          // callers read that as a cancelled dialog.
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* it = files; it != nullptr; it = it->next) {
              paths.emplace_back(static_cast<char*>(it->data));
              // GTK hands over both the strings and the list. Each name is copied into `paths` and
              // freed here, and the list nodes are freed after the loop.
              g_free(it->data);
            }
            g_slist_free(files);
          }
          (*p)->answer.set_value(std::move(paths));
          // Drops the reference obtained at creation; a native dialog isn't destroyed by its
          // response. It comes after set_value because releasing the dialog also leads to the
          // release of the data behind `p`.
          g_object_unref(dialog);
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PendingChooser>*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
  return fut;
}

// The answer a test build was told to give instead of showing a dialog: none
// when the variable is unset, and always none in a release build.
std::optional<std::string> scripted_answer(const char* variable) {
#ifdef SONGLOFT_ALLOW_AUTOMATION
  if (const char* raw = std::getenv(variable)) return std::string(raw);
#else
  (void)variable;
#endif
  return std::nullopt;
}

// Empty items are skipped: "/a.txt::/b.txt:" gives "/a.txt" and "/b.txt". Without a colon the
// whole text is one path, since substr with npos as its length takes everything that remains.
Paths split_paths(std::string_view rest) {
  Paths paths;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    if (auto item = rest.substr(0, colon); !item.empty()) paths.emplace_back(item);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return paths;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    default: return GTK_MESSAGE_INFO;
  }
}

// The future becomes true only when the OK button answers; Cancel, Escape or closing the window
// gives false. With `confirm` false there is just the OK button and `cancel_label` is unused.
std::future<bool> show_message(App& app, const std::string& title, const std::string& message, MessageKind kind,
                               bool confirm, const std::string& ok_label, const std::string& cancel_label) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto fut = promise->get_future();
  Runtime::on_main([&app, title, message, kind, confirm, ok_label, cancel_label, promise] {
    // `title` is the bold primary text of the box, with `message` below it. Both go through "%s"
    // because these functions take printf formats, and a text such as "100% done" would otherwise
    // be parsed as one.
    GtkWidget* dialog = gtk_message_dialog_new(static_cast<GtkWindow*>(app.native_window()), GTK_DIALOG_MODAL,
                                               message_type(kind), GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
    // Makes OK the default button, so pressing Enter confirms.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* holder = new std::shared_ptr<std::promise<bool>>(promise);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          (*static_cast<std::shared_ptr<std::promise<bool>>*>(data))->set_value(response == GTK_RESPONSE_OK);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<bool>>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
  });
  return fut;
}

// Absent or null filters give an empty list, so the chooser is shown without filters. One
// malformed entry fails the whole argument, with the same text whichever part was wrong.
songloft::Result<std::vector<FileFilter>> read_filters(const Args& args) {
  auto raw = args.optional<Json>("filters");
  if (!raw) return songloft::err(raw.error());
  std::vector<FileFilter> out;
  if (!raw->has_value()) return out;
  // The first star unwraps the Result, the second the optional; both were checked above.
  const Json& list = **raw;
  const std::string bad = "Invalid arguments for " + args.command() +
                          ": `filters` must be an array of {name: string, extensions: string[]}";
  if (!list.is_array()) return songloft::err(bad);
  for (const auto& item : list) {
    // The order of these tests matters: `item` is const, and indexing a const JSON object with a
    // key it lacks is undefined, so contains() has to run before each lookup.
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
        !item["extensions"].is_array())
      return songloft::err(bad);
    FileFilter f{item["name"].get<std::string>(), {}};
    for (const auto& ext : item["extensions"]) {
      if (!ext.is_string()) return songloft::err(bad);
      f.extensions.push_back(ext.get<std::string>());
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Returns the fallback when the argument is absent or null. On a wrong type it stores the text in
// `*error` and returns an empty string. Success leaves `*error` alone, so several calls can share
// one variable that is tested once afterwards; if two fail, the later text is reported.
std::string text_or(const Args& args, const char* key, std::string fallback, std::string* error) {
  auto v = args.optional<std::string>(key);
  if (!v) {
    *error = v.error();
    return {};
  }
  return v->value_or(std::move(fallback));
}

}  // namespace

std::optional<std::string> save_file_dialog(App& app, const SaveDialogOptions& options) {
  // A save path may hold ':', so the whole value is the one answer.
  if (auto scripted = scripted_answer(kTestSavePathVariable)) {
    if (scripted->empty()) return std::nullopt;
    return scripted;
  }
  auto paths = show_chooser(app, GTK_FILE_CHOOSER_ACTION_SAVE, options.title, [options](GtkFileChooser* chooser) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::filesystem::path suggested(options.suggested_name);
    // The folder part is used only if it exists: "/music/a.txt" opens in /music with "a.txt"
    // filled in, but if /music is missing just the name is suggested.
    if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path()))
      gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
    add_filters(chooser, options.filters);
  }).get();
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::vector<std::string> open_dialog(App& app, const OpenDialogOptions& options) {
  if (auto scripted = scripted_answer(options.directory ? kTestFolderPathVariable : kTestOpenPathsVariable)) {
    // A folder is one path even if it holds ':'.
    Paths paths = options.directory ? Paths{} : split_paths(*scripted);
    if (options.directory && !scripted->empty()) paths.push_back(*scripted);
    // Applies the single-selection limit to scripted answers as well, keeping the first path.
    if (!options.multiple && paths.size() > 1) paths.resize(1);
    return paths;
  }
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  return show_chooser(app, action, options.title, [options](GtkFileChooser* chooser) {
           gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
           // File patterns have no use when choosing a folder, so they are left out.
           if (!options.directory) add_filters(chooser, options.filters);
         })
      .get();
}

std::optional<std::string> pick_folder_dialog(App& app, const std::string& title) {
  // The fields are set by position: directory is true and multiple is false. Both are bool, so
  // swapping them in the struct would still compile and change what this dialog does.
  auto paths = open_dialog(app, OpenDialogOptions{title, true, false, {}});
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

void message_dialog(App& app, const std::string& title, const std::string& message, MessageKind kind) {
  // The answer is discarded; get() is called to wait until the box is dismissed.
  show_message(app, title, message, kind, false, "OK", "").get();
}

bool confirm_dialog(App& app, const std::string& title, const std::string& message, const std::string& ok_label,
                    const std::string& cancel_label) {
  return show_message(app, title, message, MessageKind::Warning, true, ok_label, cancel_label).get();
}

// The handlers keep a plain pointer to the App, so it must outlive the router's entries and any
// command still running.
void DialogPlugin::register_commands(App& app, CommandRouter& router) {
  App* a = &app;
  router.add("dialog.open", CommandRouter::Mode::Blocking, [a](const Args& args) -> songloft::Result<Json> {
    std::string error;
    OpenDialogOptions options;
    options.title = text_or(args, "title", "Open", &error);
    auto directory = args.optional<bool>("directory");
    auto multiple = args.optional<bool>("multiple");
    auto filters = read_filters(args);
    // All arguments are read before any error is returned, and no dialog appears unless every one
    // of them converted. A text argument's error is reported ahead of the others.
    if (!error.empty()) return songloft::err(error);
    if (!directory) return songloft::err(directory.error());
    if (!multiple) return songloft::err(multiple.error());
    if (!filters) return songloft::err(filters.error());
    options.directory = directory->value_or(false);
    options.multiple = multiple->value_or(false);
    options.filters = *filters;
    auto paths = open_dialog(*a, options);
    if (paths.empty()) return Json(nullptr);
    // The shape of the reply follows the request, not the number of files: with `multiple` set,
    // even one chosen file comes back as an array. Without it the reply is a string, and a
    // cancelled dialog gives null in both cases.
    if (options.multiple) return Json(paths);
    return Json(paths.front());
  });
  router.add("dialog.save", CommandRouter::Mode::Blocking, [a](const Args& args) -> songloft::Result<Json> {
    std::string error;
    SaveDialogOptions options;
    options.title = text_or(args, "title", "Save", &error);
    options.suggested_name = text_or(args, "defaultPath", "", &error);
    auto filters = read_filters(args);
    if (!error.empty()) return songloft::err(error);
    if (!filters) return songloft::err(filters.error());
    options.filters = *filters;
    auto path = save_file_dialog(*a, options);
    // Cancelling is a normal answer, null, rather than a rejected command.
    return path ? Json(*path) : Json(nullptr);
  });
  router.add("dialog.message", CommandRouter::Mode::Blocking, [a](const Args& args) -> songloft::Result<Json> {
    std::string error;
    std::string title = text_or(args, "title", "Songloft Zez", &error);
    std::string kind = text_or(args, "kind", "info", &error);
    auto message = args.required<std::string>("message");
    if (!error.empty()) return songloft::err(error);
    if (!message) return songloft::err(message.error());
    // An unrecognised kind is shown as an information box instead of being refused.
    MessageKind k = kind == "warning" ? MessageKind::Warning : kind == "error" ? MessageKind::Error : MessageKind::Info;
    message_dialog(*a, title, *message, k);
    return Json(nullptr);
  });
  router.add("dialog.confirm", CommandRouter::Mode::Blocking, [a](const Args& args) -> songloft::Result<Json> {
    std::string error;
    std::string title = text_or(args, "title", "Songloft Zez", &error);
    std::string ok = text_or(args, "okLabel", "OK", &error);
    std::string cancel = text_or(args, "cancelLabel", "Cancel", &error);
    auto message = args.required<std::string>("message");
    if (!error.empty()) return songloft::err(error);
    if (!message) return songloft::err(message.error());
    // The page gets true or false, so declining isn't an error either.
    return Json(confirm_dialog(*a, title, *message, ok, cancel));
  });
}

}  // namespace shell
