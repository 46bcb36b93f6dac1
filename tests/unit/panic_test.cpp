/*
 * Crashes child processes on purpose and checks the report each leaves. EXPECT_EXIT runs the crash
 * in the child and checks the signal and the text on stderr; the parent then parses the log file
 * the child wrote. Logging must be open before the panic handlers go in, so every child begins
 * with prepare_child. Each crash has to leave exactly one error record, followed by a numbered
 * backtrace.
 */
#include "platform/panic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/logging.h"

namespace fs = std::filesystem;

// Outside the anonymous namespace so their names are exported and must show
// up, demangled, in the backtrace.
namespace songloft_panic_test {

// Kept out of line so that the function has a frame of its own to be found in the backtrace.
[[gnu::noinline]] void fail_on_worker_thread() { throw std::runtime_error("worker lost its model"); }

[[gnu::noinline]] void write_through_bad_pointer() {
  // The volatile pointer keeps the compiler from reasoning about the store and dropping it. The
  // address 0x10 is expected again in the report.
  int* volatile p = reinterpret_cast<int*>(0x10);
  *p = 42;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurse_forever(int depth) {
  // A volatile buffer of 1 KiB really occupies each frame, so the stack runs out quickly.
  volatile char frame[1024];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  // Reading the buffer after the call keeps this from becoming a tail call, which would loop
  // without using up the stack.
  return recurse_forever(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

// Must stay directly above the function that panics: the value is the number of the next line, and
// the report is checked against it.
constexpr int panic_line = __LINE__ + 1;
[[noreturn]] void corrupt_model_table() { songloft::panic("model table is corrupt"); }

}  // namespace songloft_panic_test

namespace songloft {
namespace {

class PanicDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fork of this process runs each crash; the path is fixed before the
    // fork so both sides agree on it.
    dir_ = fs::path(::testing::TempDir()) /
           ("songloft_panic_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs in the child: the same set-up the host does at start.
  void prepare_child() {
    // Leaving with a plain exit code is not death by a signal, so a failed set-up fails the test
    // and is not taken for the expected crash.
    if (!init_logging(LogConfig{dir_, 1'000'000, 5, true}).ok()) std::_Exit(3);
    install_panic_logging();
  }

  struct Report {
    int error_records = 0;
    std::string first_line;  // of the panic record, after the level
    std::vector<std::string> frames;
    std::string text;
  };

  Report read_report() {
    std::ifstream in(dir_ / "songloft-pro.log");
    std::stringstream ss;
    ss << in.rdbuf();
    Report r;
    r.text = ss.str();
    std::istringstream lines(r.text);
    bool in_panic = false;
    // Captures the target, the level and the message. Backtrace lines do not start with a bracket,
    // so they do not match.
    const std::regex record(R"(^\[[^\]]+\]\[([^\]]+)\]\[([A-Z]+)\] (.*)$)");
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_match(line, m, record)) {
        // Any new record ends the backtrace; only unmatched lines that follow a panic record count
        // as frames.
        in_panic = false;
        if (m[2] == "ERROR") {
          ++r.error_records;
          EXPECT_EQ(m[1], "songloft_pro");
          if (m[3].str().starts_with("panic: ")) {
            in_panic = true;
            r.first_line = m[3];
          }
        }
      } else if (in_panic) {
        r.frames.push_back(line);
      }
    }
    return r;
  }

  void expect_one_panic_record(const Report& r, const std::string& description_prefix, const char* frame_name) {
    EXPECT_EQ(r.error_records, 1) << r.text;
    EXPECT_TRUE(r.first_line.starts_with("panic: " + description_prefix)) << r.first_line;
    EXPECT_GE(r.frames.size(), 4u) << r.text;
    // Frames look like "  0: name", with two leading spaces and an index.
    for (const auto& f : r.frames) EXPECT_TRUE(std::regex_match(f, std::regex(R"(  \d+: .+)"))) << f;
    bool named = false;
    for (const auto& f : r.frames) named = named || f.find(frame_name) != std::string::npos;
    EXPECT_TRUE(named) << "no frame names " << frame_name << ":\n" << r.text;
  }

  fs::path dir_;
};

TEST_F(PanicDeathTest, UncaughtExceptionOnAWorkerThread) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread(songloft_panic_test::fail_on_worker_thread).join();
      },
      ::testing::KilledBySignal(SIGABRT), "panic: uncaught exception");
  expect_one_panic_record(read_report(), "uncaught exception of type std::runtime_error: worker lost its model",
                          "songloft_panic_test::fail_on_worker_thread()");
}

TEST_F(PanicDeathTest, SegmentationFaultEvenWithBacktracesSwitchedOff) {
  // Backtraces are captured whatever the environment says.
  setenv("RUST_BACKTRACE", "0", 1);
  // Set before the fork, so that the child inherits both.
  setenv("SONGLOFT_BACKTRACE", "0", 1);
  EXPECT_EXIT(
      {
        prepare_child();
        songloft_panic_test::write_through_bad_pointer();
      },
      ::testing::KilledBySignal(SIGSEGV), "panic: fatal signal SIGSEGV");
  // Later tests run in this same process and should not see these values.
  unsetenv("RUST_BACKTRACE");
  unsetenv("SONGLOFT_BACKTRACE");
  expect_one_panic_record(read_report(), "fatal signal SIGSEGV (Segmentation fault) at address 0x10",
                          "songloft_panic_test::write_through_bad_pointer()");
}

TEST_F(PanicDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        prepare_child();
        songloft_panic_test::recurse_forever(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "panic: fatal signal SIGSEGV");
  // The faulting address depends on where the stack ends, so only its 0x prefix is compared.
  expect_one_panic_record(read_report(), "fatal signal SIGSEGV (Segmentation fault) at address 0x",
                          "songloft_panic_test::recurse_forever(int)");
}

TEST_F(PanicDeathTest, OwnPanicNamesItsSourceLine) {
  EXPECT_EXIT(
      {
        prepare_child();
        songloft_panic_test::corrupt_model_table();
      },
      ::testing::KilledBySignal(SIGABRT), "panic: model table is corrupt");
  const Report r = read_report();
  // The helper tail-calls panic(), so its own frame may be gone.
  expect_one_panic_record(r, "model table is corrupt at ", "songloft::panic(");
  // Checks the file name and line only; the path before them and whatever follows the colon may
  // differ.
  EXPECT_NE(r.first_line.find("panic_test.cpp:" + std::to_string(songloft_panic_test::panic_line) + ":"),
            std::string::npos)
      << r.first_line;
}

TEST_F(PanicDeathTest, AbortFromLibraryCodeIsReportedOnce) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "panic: fatal signal SIGABRT");
  const Report r = read_report();
  // No helper function is involved here, so there is no frame name to look for and the checks are
  // made directly.
  EXPECT_EQ(r.error_records, 1) << r.text;
  // Compared in full: unlike the SIGSEGV reports, this one gives no address.
  EXPECT_EQ(r.first_line, "panic: fatal signal SIGABRT (Aborted)");
  EXPECT_GE(r.frames.size(), 3u) << r.text;
}

}  // namespace
}  // namespace songloft
