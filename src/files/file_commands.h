#pragma once
// What a page cannot do by itself: write a file the user picks, pick a
// folder, open the log folder, and describe the transcription hardware. The
// native dialogs and the opener are handed in, so this module stays plain and
// a test build can answer the dialogs itself.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/result.h"
#include "app/wire.h"

namespace songloft {

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct SaveDialogRequest {
  std::string suggested_name;
  std::optional<SaveFilter> filter;
};

// The native dialogs: the chosen path, or none when the user cancelled. They
// throw when their answer can never arrive (the reply channel closed).
struct DialogService {
  std::function<std::optional<std::string>(const SaveDialogRequest&)> save_file;
  std::function<std::optional<std::string>()> pick_folder;
  std::function<Result<void>(const std::string&)> open_path;
};

struct ExportTextRequest {
  std::string suggested_name;
  std::string contents;
  std::optional<std::string> filter_name;
  std::optional<std::vector<std::string>> filter_extensions;
};

// True when written, false when cancelled.
Result<bool> export_text_file(const DialogService& dialogs, const ExportTextRequest& request);

// The chosen folder, or none when cancelled.
Result<std::optional<std::string>> pick_folder(const DialogService& dialogs);

Result<void> open_log_folder(const DialogService& dialogs, const AppPaths& app);

HardwareInfo get_hardware_info();

// Test builds only: answers dialogs from a queue instead of showing them, and
// records what would have been shown or opened.
class ScriptedDialogs : public std::enable_shared_from_this<ScriptedDialogs> {
 public:
  struct Seen {
    std::string kind;  // "save", "folder" or "open"
    std::string detail;  // suggested name, or the path opened
    std::optional<SaveFilter> filter;
  };

  void queue_answer(std::optional<std::string> answer);
  bool active() const;
  std::vector<Seen> seen() const;

  // Wraps `real` (the script must be owned by a shared_ptr): while the script is active, its answers and records
  // replace the native dialogs and the opener.
  DialogService wrap(DialogService real);

 private:
  std::optional<std::string> next(Seen seen);

  mutable std::mutex mutex_;
  bool active_ = false;
  std::deque<std::optional<std::string>> answers_;
  std::vector<Seen> seen_;
};

}  // namespace songloft
