#pragma once
// Native open/save/folder dialogs and message boxes. The functions wait for the
// user's answer through a one-shot channel while the dialog lives on the main
// loop, so they must be called from a worker thread, never the main thread.
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct SaveDialogOptions {
  std::string title;
  std::string suggested_name;  // may include a folder
  std::vector<FileFilter> filters;
};

struct OpenDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

// Test builds only: an end-to-end suite cannot click a native dialog, so it
// names the answers in these variables and no dialog is shown. An empty value
// answers as the user cancelling; an unset one shows the real dialog. Several
// paths for a multiple-selection open dialog are separated by ':'. Release
// builds never read them.
inline constexpr const char* kTestSavePathVariable = "SONGLOFT_TEST_SAVE_PATH";
inline constexpr const char* kTestFolderPathVariable = "SONGLOFT_TEST_FOLDER_PATH";
inline constexpr const char* kTestOpenPathsVariable = "SONGLOFT_TEST_OPEN_PATHS";

std::optional<std::string> save_file_dialog(App& app, const SaveDialogOptions& options);
// Empty when cancelled.
std::vector<std::string> open_dialog(App& app, const OpenDialogOptions& options);
std::optional<std::string> pick_folder_dialog(App& app, const std::string& title);
void message_dialog(App& app, const std::string& title, const std::string& message, MessageKind kind);
bool confirm_dialog(App& app, const std::string& title, const std::string& message, const std::string& ok_label,
                    const std::string& cancel_label);

class DialogPlugin final : public Plugin {
 public:
  const char* name() const override { return "dialog"; }
  void register_commands(App& app, CommandRouter& router) override;
};

}  // namespace shell
