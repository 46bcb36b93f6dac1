// Test builds answer the native dialogs from the environment, so end-to-end
// suites can save and pick folders without anyone clicking. Exercised through
// the real command table, as the page reaches them.
#include "shell/plugins/dialog_plugin.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/build_info.h"
#include "app/command_table.h"
#include "app/transcription_state.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Answer = songloft::Result<shell::Json>;

// Gives each test an app whose dialogs are answered by environment variables. The variables belong
// to the whole process, so TearDown clears them and a later test cannot inherit an answer.
class ScriptedNativeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!songloft::build::allow_automation) GTEST_SKIP() << "release builds never read the answer variables";
    root_ = fs::path(::testing::TempDir()) / ("dialog-seam-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    paths_ = std::make_unique<songloft::AppPaths>(songloft::fixed_app_paths(root_ / "app"));
    app_ = std::make_unique<shell::App>(shell::ShellConfig{});
    app_->manage(std::make_shared<songloft::TranscriptionState>());
  }
  void TearDown() override {
    for (const char* v : {shell::kTestSavePathVariable, shell::kTestFolderPathVariable, shell::kTestOpenPathsVariable})
      ::unsetenv(v);
    app_.reset();
    // Teardown runs even when SetUp skipped the test; root_ is then still empty and there is
    // nothing to remove.
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Dispatches one command and runs the main loop here until the reply arrives, for at most ten
  // seconds. A timeout comes back as an error Result, so the test fails with a text rather than
  // hanging on a real dialog.
  Answer call(const std::string& name, shell::Json args = shell::Json::object()) {
    const auto router = songloft::command_table(*app_, *paths_);
    std::optional<Answer> slot;
    EXPECT_TRUE(router.dispatch(name, std::move(args), app_->runtime(), [&slot](Answer a) { slot = std::move(a); }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!slot && std::chrono::steady_clock::now() < deadline)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    if (!slot) return songloft::err(std::string("no answer: a dialog was shown instead"));
    return std::move(*slot);
  }

  fs::path root_;
  std::unique_ptr<songloft::AppPaths> paths_;
  std::unique_ptr<shell::App> app_;
};

TEST_F(ScriptedNativeDialogs, SaveWritesToTheNamedPathAndAnEmptyValueCancels) {
  // The colon and the space must survive: a save path is taken whole, not split like the list for
  // the open dialog.
  const fs::path target = root_ / "odd:name song.txt";
  ::setenv(shell::kTestSavePathVariable, target.c_str(), 1);
  auto written = call("export_text_file", {{"suggestedName", "song.txt"}, {"contents", "Verse one\nla la"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, true);
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Verse one\nla la");

  ::setenv(shell::kTestSavePathVariable, "", 1);
  auto cancelled = call("export_text_file", {{"suggestedName", "other.txt"}, {"contents", "x"}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  // An empty variable means the user cancelled: the command succeeds and answers false, and is not
  // an error.
  EXPECT_EQ(*cancelled, false);
}

TEST_F(ScriptedNativeDialogs, FolderPickerAnswersTheNamedFolder) {
  const fs::path folder = root_ / "backups";
  fs::create_directories(folder);
  ::setenv(shell::kTestFolderPathVariable, folder.c_str(), 1);
  auto picked = call("pick_folder");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, folder.string());

  ::setenv(shell::kTestFolderPathVariable, "", 1);
  auto cancelled = call("pick_folder");
  ASSERT_TRUE(cancelled) << cancelled.error();
  // Cancelling a folder pick gives null, where a cancelled export gives false.
  EXPECT_TRUE(cancelled->is_null());
}

TEST_F(ScriptedNativeDialogs, OpenDialogSplitsPathsAndKeepsOneWhenSingle) {
  ::setenv(shell::kTestOpenPathsVariable, "/tmp/a.docx::/tmp/b.png", 1);
  // The two calls differ only in the third field: true returns both paths, false keeps just the
  // first. The test creates neither file, so the answer does not depend on the paths existing.
  EXPECT_EQ(shell::open_dialog(*app_, {"Open", false, true, {}}), (std::vector<std::string>{"/tmp/a.docx", "/tmp/b.png"}));
  EXPECT_EQ(shell::open_dialog(*app_, {"Open", false, false, {}}), (std::vector<std::string>{"/tmp/a.docx"}));
  // The folder variable, not the file list, answers a folder chooser.
  ::setenv(shell::kTestFolderPathVariable, "/tmp/x:y", 1);
  EXPECT_EQ(shell::open_dialog(*app_, {"Open", true, false, {}}), (std::vector<std::string>{"/tmp/x:y"}));
}

}  // namespace
