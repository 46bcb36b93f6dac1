// The real command table on the shell's real runtime, without a window:
// commands that wait must not take the workers every other command needs.
#include "app/command_table.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/transcription_state.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A plain HTTP server on a free loopback port that starts every answer and
// then holds it until released: a download that is slow, not failed.
class StallingServer {
 public:
  // Ignoring SIGPIPE keeps a write to a client that has already hung up from killing the test
  // process; the write then just fails.
  StallingServer() {
    ::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        // Blocks until a client connects; once the destructor shuts the listener down it fails,
        // which is what ends this thread.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        // Each connection gets its own thread, since answer() holds it until release and a second
        // download must still be accepted.
        connections_.emplace_back([this, fd] { answer(fd); });
      }
    });
  }
  ~StallingServer() {
    // Answers parked in answer() must be let go first, or their threads would never end and could
    // not be joined.
    release();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/repo"; }
  bool wait_for_requests(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Never reset, so a request that comes after release is answered and closed without a hold.
    released_ = true;
    cv_.notify_all();
  }

 private:
  void answer(int fd) {
    char buf[4096];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // The header promises 1,000,000 bytes but only 4,096 follow, so the client goes on waiting for
    // the rest while the connection is held.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n";
    const std::string first(4096, 'x');
    (void)!::write(fd, head.data(), head.size());
    (void)!::write(fd, first.data(), first.size());
    std::unique_lock lock(mutex_);
    // Counted after the first bytes are written, so wait_for_requests(2) means two downloads are
    // under way, not merely connected.
    ++requests_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    lock.unlock();
    ::close(fd);  // short of the promised length: the download fails verification
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::thread> connections_;
  int requests_ = 0;
  bool released_ = false;
};

// Native dialogs that stay open until the test closes them (as cancelled).
struct OpenDialogs {
  std::mutex mutex;
  std::condition_variable cv;
  // Counts dialogs ever shown; it does not drop when they close.
  int open = 0;
  bool closed = false;

  // Blocks the calling thread as a native dialog would, then returns no path, which the callers
  // read as a cancel. After close_all it returns at once.
  std::optional<std::string> show() {
    std::unique_lock lock(mutex);
    ++open;
    cv.notify_all();
    cv.wait(lock, [&] { return closed; });
    return std::nullopt;
  }
  bool wait_open(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return open >= n; });
  }
  void close_all() {
    std::lock_guard lock(mutex);
    closed = true;
    cv.notify_all();
  }
};

using Answer = songloft::Result<shell::Json>;

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("command-table-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    paths_ = std::make_unique<songloft::AppPaths>(songloft::fixed_app_paths(root_));
    app_ = std::make_unique<shell::App>(shell::ShellConfig{});
    app_->manage(std::make_shared<songloft::TranscriptionState>());
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(root_);
  }

  // Invokes as the page does; the answer arrives through the main loop.
  std::shared_ptr<std::optional<Answer>> invoke(const shell::CommandRouter& router, const std::string& name,
                                                shell::Json args = shell::Json::object()) {
    // The reply shares ownership of the slot, so an answer that comes after the test gave up
    // waiting still has somewhere to go.
    auto slot = std::make_shared<std::optional<Answer>>();
    EXPECT_TRUE(router.dispatch(name, std::move(args), app_->runtime(), [slot](Answer a) { *slot = std::move(a); }));
    return slot;
  }
  // Runs the main loop until the answer is in, or the time is up.
  static bool wait(const std::shared_ptr<std::optional<Answer>>& slot, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!slot->has_value()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The FALSE makes the iteration non-blocking, so the deadline is checked even when no event
      // comes; the sleep keeps an idle loop from spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  fs::path root_;
  std::unique_ptr<songloft::AppPaths> paths_;
  std::unique_ptr<shell::App> app_;
};

TEST_F(CommandTable, WaitingCommandsLeaveTheWorkersFree) {
  StallingServer server;
  // Shared with the two lambdas, since commands may still be inside show() when this scope ends
  // early.
  auto dialogs = std::make_shared<OpenDialogs>();
  songloft::CommandSeams seams;
  seams.dialogs = songloft::DialogService{
      [dialogs](const songloft::SaveDialogRequest&) { return dialogs->show(); },
      [dialogs] { return dialogs->show(); },
      [](const std::string&) -> songloft::Result<void> { return {}; },
  };
  seams.model_source = songloft::DownloadSource{server.base_url(), ""};
  const auto router = songloft::command_table(*app_, *paths_, seams);

  // As many waiting commands as the runtime has workers.
  std::vector<std::shared_ptr<std::optional<Answer>>> waiting = {
      invoke(router, "download_whisper_model", {{"modelName", "ggml-tiny.en.bin"}}),
      invoke(router, "download_whisper_model", {{"modelName", "ggml-base.en.bin"}}),
      invoke(router, "export_text_file", {{"suggestedName", "song.txt"}, {"contents", "la la"}}),
      invoke(router, "pick_folder"),
  };
  // Both checks make sure that all four commands are really blocked before the quick ones are
  // sent; otherwise those could pass merely by running first.
  ASSERT_TRUE(server.wait_for_requests(2, 10s));
  ASSERT_TRUE(dialogs->wait_open(2, 10s));

  auto platform = invoke(router, "client_platform");
  auto start = invoke(router, "whisper_start");
  auto hardware = invoke(router, "get_hardware_info");
  EXPECT_TRUE(wait(platform, 2s));
  ASSERT_TRUE(wait(start, 2s)) << "whisper_start queued behind commands that wait";
  EXPECT_TRUE(wait(hardware, 2s));
  // An error is the right answer, as no model was initialized; what counts is that it came within
  // two seconds. The first value() unwraps the slot, the next one the Result.
  ASSERT_FALSE(start->value());
  EXPECT_EQ(start->value().error(), "Whisper not initialized. Call whisper_initialize first.");
  EXPECT_EQ(platform->value().value(), "linux-x86_64");

  // Once the dialogs close and the server gives up, every waiting command answers.
  dialogs->close_all();
  server.release();
  for (auto& w : waiting) ASSERT_TRUE(wait(w, 30s));
  // The two cancelled dialogs answer differently: the export gives false, the folder picker gives
  // null. Both are successes, not errors.
  EXPECT_EQ(waiting[2]->value().value(), false);  // cancelled
  EXPECT_EQ(waiting[3]->value().value(), nullptr);
  EXPECT_FALSE(waiting[0]->value());  // the server gave up half-way
  EXPECT_FALSE(waiting[1]->value());
}

}  // namespace
