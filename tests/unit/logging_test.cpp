/*
 * Checks the log from the outside: each test opens it in a directory of its own, writes through
 * named loggers, flushes and then reads the files back. The log is process-wide state, so the
 * fixture closes it after each test before deleting the directory. The cases cover level filtering
 * and record layout, closing and reopening, a directory that cannot be made, and rotation by size.
 */
#include "platform/logging.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace songloft {
namespace {

class LogDir : public ::testing::Test {
 protected:
  // The test name and process id keep parallel runs apart. The directory is only cleared here, not
  // made, so init_logging has to create it.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("songloft_logging_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    // Closes the log first, so that nothing still writes to files that are about to be removed.
    shutdown_logging();
    fs::remove_all(dir_);
  }

  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

TEST_F(LogDir, InfoReachesTheFileDebugDoesNot) {
  // Taken before the log is opened, as module-level loggers are.
  auto commands = logger("songloft_pro::commands");
  ASSERT_TRUE(init_logging(LogConfig{dir_ / "logs", 1'000'000, 5, false}).ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "logs"));

  commands->debug("[whisper_initialize] debug detail");
  commands->trace("[whisper_initialize] trace detail");
  commands->info("[whisper_initialize] model loaded in {} ms", 812);
  logger("songloft_pro::transcription::pipeline")->warn("[pipeline] falling behind");
  log_from_webview(LogLevel::Debug, "[Transcription] chatty");
  log_from_webview(LogLevel::Error, "[Transcription] failed");
  // Records may still sit in a buffer, so reading without this flush could miss some.
  flush_logs();

  const std::string text = read(dir_ / "logs" / "songloft-pro.log");
  // Both the debug and the trace message contain this word, so one search covers the two.
  EXPECT_EQ(text.find("detail"), std::string::npos) << text;
  EXPECT_EQ(text.find("chatty"), std::string::npos) << text;

  std::istringstream lines(text);
  std::vector<std::string> records;
  for (std::string line; std::getline(lines, line);) records.push_back(line);
  // Of the six calls above, one info, one warn and one webview error pass the filter.
  ASSERT_EQ(records.size(), 3u) << text;
  // Matches a UTC time with milliseconds, such as [2024-05-06T07:08:09.123Z].
  const std::string stamp = R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\])";
  EXPECT_TRUE(std::regex_match(records[0],
                               std::regex(stamp + R"(\[songloft_pro::commands\]\[INFO\] \[whisper_initialize\] model loaded in 812 ms)")))
      << records[0];
  EXPECT_TRUE(std::regex_match(
      records[1], std::regex(stamp + R"(\[songloft_pro::transcription::pipeline\]\[WARN\] \[pipeline\] falling behind)")))
      << records[1];
  EXPECT_TRUE(std::regex_match(records[2], std::regex(stamp + R"(\[webview\]\[ERROR\] \[Transcription\] failed)")))
      << records[2];
}

TEST_F(LogDir, ClosedLogWritesNothingAndReopensElsewhere) {
  ASSERT_TRUE(init_logging(LogConfig{dir_ / "a", 1'000'000, 5, false}).ok());
  logger("songloft_pro")->info("first");
  shutdown_logging();
  EXPECT_FALSE(logging_active());
  // A logger must stay usable while the log is closed: the record is dropped, and it must not turn
  // up in the next log either.
  logger("songloft_pro")->info("into the void");
  ASSERT_TRUE(init_logging(LogConfig{dir_ / "b", 1'000'000, 5, false}).ok());
  logger("songloft_pro")->info("second");
  flush_logs();
  const std::string a = read(dir_ / "a" / "songloft-pro.log");
  const std::string b = read(dir_ / "b" / "songloft-pro.log");
  EXPECT_NE(a.find("first"), std::string::npos);
  EXPECT_EQ(a.find("into the void"), std::string::npos);
  EXPECT_EQ(b.find("into the void"), std::string::npos);
  EXPECT_NE(b.find("second"), std::string::npos);
}

TEST_F(LogDir, UnusableDirectoryIsAnError) {
  fs::create_directories(dir_);
  // A regular file as the parent makes directory creation fail for every user, whereas a
  // permission bit would not stop root.
  std::ofstream(dir_ / "file") << "x";
  auto r = init_logging(LogConfig{dir_ / "file" / "logs", 1'000'000, 5, false});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Cannot create log directory ")) << r.error();
}

TEST_F(LogDir, RotationKeepsFiveOlderFiles) {
  constexpr std::size_t limit = 4096;
  ASSERT_TRUE(init_logging(LogConfig{dir_, limit, 5, false}).ok());
  auto log = logger("songloft_pro");
  const std::string filler(100, 'x');
  // The message alone is 112 bytes, so a 4096-byte file holds at most 36 records and six files at
  // most 216. Writing 600 therefore forces the oldest files out.
  for (int i = 0; i < 600; ++i) log->info("record {:04} {}", i, filler);
  flush_logs();

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    names.insert(e.path().filename().string());
    // The limit is a ceiling for rotated files as well as the live one, so rotation must happen
    // before the write that would cross it.
    EXPECT_LE(fs::file_size(e.path()), limit) << e.path();
  }
  EXPECT_EQ(names, (std::set<std::string>{"songloft-pro.log", "songloft-pro.1.log", "songloft-pro.2.log",
                                          "songloft-pro.3.log", "songloft-pro.4.log", "songloft-pro.5.log"}));
  // Newest in the live file, older ones in increasing suffix order.
  EXPECT_NE(read(dir_ / "songloft-pro.log").find("record 0599"), std::string::npos);
  EXPECT_EQ(read(dir_ / "songloft-pro.5.log").find("record 0599"), std::string::npos);
  EXPECT_EQ(read(dir_ / "songloft-pro.5.log").find("record 0000"), std::string::npos) << "oldest files are deleted";
}

}  // namespace
}  // namespace songloft
