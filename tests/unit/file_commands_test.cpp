/*
 * Tests saving text through a dialog, picking a folder and opening the log folder, with no real
 * dialog on screen. The fixture fills a DialogService with lambdas that record each request or
 * return a prepared answer, and the commands receive that service as a parameter. Saving is
 * checked for what it leaves on disk after success, cancellation and a failed write. The last
 * tests cover the hardware summary and the scripted dialogs that can stand in for native ones.
 */
#include "files/file_commands.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <stdexcept>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

// The lambdas capture this and read answer_ and closed_ when they are called, so a test sets those
// fields first and then runs the command.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_scratch_dir();
    dialogs_.save_file = [this](const SaveDialogRequest& r) {
      asked_.push_back(r);
      // Stands for a dialog that goes away without answering. The request has already been
      // recorded at this point.
      if (closed_) throw std::future_error(std::future_errc::broken_promise);
      return answer_;
    };
    dialogs_.pick_folder = [this]() { return answer_; };
    dialogs_.open_path = [this](const std::string& p) -> Result<void> {
      opened_.push_back(p);
      return {};
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  // Three outcomes: true when the file was written, false when the user cancelled, and an error
  // when the dialog or the write failed.
  Result<bool> save(ExportTextRequest r) { return export_text_file(dialogs_, r); }

  fs::path root_;
  DialogService dialogs_;
  std::optional<std::string> answer_;
  bool closed_ = false;
  std::vector<SaveDialogRequest> asked_;
  std::vector<std::string> opened_;
};

TEST_F(FileCommands, CancelWritesNothingAndSavingReplaces) {
  const fs::path target = root_ / "song.txt";
  answer_ = std::nullopt;
  auto cancelled = save({"song.txt", "lyrics", std::nullopt, std::nullopt});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(*cancelled);
  EXPECT_FALSE(fs::exists(target));

  // The old text is longer than the new one, so overwriting without cutting the file would leave a
  // visible tail.
  testing::write_file(target, "a much longer old text that must not survive");
  answer_ = target.string();
  auto written = save({"song.txt", "new", std::nullopt, std::nullopt});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(*written);
  EXPECT_EQ(testing::read_file(target), "new");
}

// A file-size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with "File too large" instead.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // The limit goes back up before the old handler returns, so the signal stays ignored for as long
  // as the low limit applies.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST_F(FileCommands, AFailedSaveKeepsThePreviousFile) {
  const fs::path target = root_ / "song.txt";
  testing::write_file(target, "the only copy of verse two");
  answer_ = target.string();
  {
    // The limit holds for the whole process, so the block ends it before the files are inspected.
    // 5000 bytes against a limit of 1000 make the write fail.
    FileSizeLimit limit(1000);
    auto failed = save({"song.txt", std::string(5000, 'x'), std::nullopt, std::nullopt});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Cannot write file: File too large");
  }
  EXPECT_EQ(testing::read_file(target), "the only copy of verse two");
  // The one entry left is song.txt itself; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(FileCommands, SavingKeepsTheFileModeAndFollowsLinks) {
  const fs::path target = root_ / "private.txt";
  testing::write_file(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, root_ / "link.txt");
  // The chosen path is the link. The save has to change the file behind it: replacing the link
  // itself would leave private.txt with the old text.
  answer_ = (root_ / "link.txt").string();
  ASSERT_TRUE(save({"link.txt", "new", std::nullopt, std::nullopt}).ok());
  EXPECT_TRUE(fs::is_symlink(root_ / "link.txt"));
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A new file gets the usual permissions under the umask.
  const mode_t mask = ::umask(022);
  answer_ = (root_ / "fresh.txt").string();
  ASSERT_TRUE(save({"fresh.txt", "x", std::nullopt, std::nullopt}).ok());
  ::umask(mask);
  EXPECT_EQ(fs::status(root_ / "fresh.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FileCommands, OneFilterOnlyWithBothNameAndExtensions) {
  answer_ = std::nullopt;
  // The four fields are the suggested name, the text, the filter name and the filter extensions.
  // The answer is empty, so each call is a cancelled save that still records its request.
  ASSERT_TRUE(save({"a.spro", "x", "Song", std::vector<std::string>{"spro", "json"}}).ok());
  ASSERT_TRUE(save({"a.spro", "x", "Song", std::nullopt}).ok());
  ASSERT_TRUE(save({"a.spro", "x", std::nullopt, std::vector<std::string>{"spro"}}).ok());
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_EQ(asked_[0].suggested_name, "a.spro");
  ASSERT_TRUE(asked_[0].filter.has_value());
  EXPECT_EQ(asked_[0].filter->name, "Song");
  EXPECT_EQ(asked_[0].filter->extensions, (std::vector<std::string>{"spro", "json"}));
  EXPECT_FALSE(asked_[1].filter.has_value());
  EXPECT_FALSE(asked_[2].filter.has_value());
}

TEST_F(FileCommands, ErrorTexts) {
  closed_ = true;
  EXPECT_EQ(save({"a.txt", "x", {}, {}}).error().rfind("Save dialog failed: ", 0), 0u);
  closed_ = false;
  // A relative path is refused instead of being resolved against the working directory.
  answer_ = "relative/a.txt";
  EXPECT_EQ(save({"a.txt", "x", {}, {}}).error(), "Invalid save path: not a local file path: relative/a.txt");
  // The parent folder does not exist, and saving does not create it.
  answer_ = (root_ / "missing" / "a.txt").string();
  EXPECT_EQ(save({"a.txt", "x", {}, {}}).error(), "Cannot write file: No such file or directory");

  dialogs_.pick_folder = []() -> std::optional<std::string> { throw std::future_error(std::future_errc::broken_promise); };
  EXPECT_EQ(pick_folder(dialogs_).error().rfind("Folder dialog failed: ", 0), 0u);
}

TEST_F(FileCommands, PickFolderAnswersPathOrNothing) {
  answer_ = std::nullopt;
  auto none = pick_folder(dialogs_);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  answer_ = root_.string();
  // The first star opens the result, the second the optional path inside it.
  EXPECT_EQ(**pick_folder(dialogs_), root_.string());
}

TEST_F(FileCommands, LogFolderIsCreatedBeforeItIsOpened) {
  const AppPaths app = fixed_app_paths(root_);
  // Makes sure the folder is really missing, so its presence afterwards is the command's doing.
  ASSERT_FALSE(fs::exists(*app.logs));
  ASSERT_TRUE(open_log_folder(dialogs_, app).ok());
  EXPECT_TRUE(fs::is_directory(*app.logs));
  EXPECT_EQ(opened_, (std::vector<std::string>{app.logs->string()}));

  dialogs_.open_path = [](const std::string&) -> Result<void> { return err("no file manager"); };
  EXPECT_EQ(open_log_folder(dialogs_, app).error(), "Cannot open the log folder: no file manager");
  AppPaths no_logs = app;
  no_logs.logs = err("HOME is not set");
  EXPECT_EQ(open_log_folder(dialogs_, no_logs).error(), "Cannot find the log folder: HOME is not set");
  // A regular file stands where a parent folder is needed, so creating "logs" below it fails with
  // "Not a directory".
  testing::write_file(root_ / "blocked", "file");
  AppPaths blocked = app;
  blocked.logs = root_ / "blocked" / "logs";
  EXPECT_EQ(open_log_folder(dialogs_, blocked).error(), "Cannot create the log folder: Not a directory");
}

TEST(HardwareInfo, CpuOnly) {
  const HardwareInfo h = get_hardware_info();
  EXPECT_GE(h.cpu_cores, 1u);
  EXPECT_FALSE(h.gpu_available);
  EXPECT_EQ(h.gpu_backend, "CPU only");
}

TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsWhatWasAsked) {
  auto script = std::make_shared<ScriptedDialogs>();
  bool real_called = false;
  DialogService real{[&](const SaveDialogRequest&) {
                       real_called = true;
                       return std::optional<std::string>();
                     },
                     [&] {
                       real_called = true;
                       return std::optional<std::string>();
                     },
                     [&](const std::string&) -> Result<void> {
                       real_called = true;
                       return {};
                     }};
  DialogService d = script->wrap(real);
  (void)d.pick_folder();
  EXPECT_TRUE(real_called) << "unscripted, the native dialogs are used";
  real_called = false;

  // Queued answers switch the script on, and each save or folder call takes the next one in order.
  // An empty entry is a cancelled dialog.
  script->queue_answer("/tmp/a.txt");
  script->queue_answer(std::nullopt);
  EXPECT_EQ(d.save_file({"a.txt", SaveFilter{"Text", {"txt"}}}), std::optional<std::string>("/tmp/a.txt"));
  EXPECT_EQ(d.pick_folder(), std::nullopt);
  // Once scripted, an empty queue does not lead back to the native dialogs; the call throws
  // instead.
  EXPECT_THROW(d.pick_folder(), std::runtime_error);  // nothing left: like a closed channel
  // Opening a path needs no queued answer: it succeeds although the queue is empty, and the native
  // callback is not reached.
  EXPECT_TRUE(d.open_path("/x").ok());
  EXPECT_FALSE(real_called);
  auto seen = script->seen();
  // Save, folder, the folder call that threw, and open. The first call, made before anything was
  // queued, is not recorded.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, "save");
  EXPECT_EQ(seen[0].filter->extensions, (std::vector<std::string>{"txt"}));
  EXPECT_EQ(seen[3].kind, "open");
  EXPECT_EQ(seen[3].detail, "/x");
}

}  // namespace
}  // namespace songloft
