/*
 * Runs claim_instance against real lock files and Unix sockets in scratch folders, with the test
 * playing both sides of a hand-over. Usually take_first obtains the guard, an Inbox handler goes
 * to its listen call, and another claim from the same process acts as the second start. Some tests
 * swap the first instance for a hand-made lock or socket, or the second for raw lines sent through
 * exchange. The Inbox is what both threads share: the handler fills it and the test reads it.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace songloft {
namespace {

using testing::make_scratch_dir;

// Null also covers a claim that ended as a hand-over, which records no failure here, so callers
// assert on the result before they use it.
std::unique_ptr<InstanceGuard> take_first(const fs::path& dir) {
  auto claim = claim_instance(dir, {}, {1s, 20ms});
  EXPECT_TRUE(claim.ok()) << (claim.ok() ? "" : claim.error());
  if (!claim.ok() || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim)) return nullptr;
  auto guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
  EXPECT_EQ(guard->listen_error(), "");
  return guard;
}

bool handed_over(const Result<InstanceClaim>& claim) {
  return claim.ok() && std::holds_alternative<HandedOver>(*claim);
}

// What the first instance was handed, from its listener thread.
struct Inbox {
  // Guards requests, which the handler appends to while the test thread may be polling size().
  std::mutex mutex;
  std::vector<InstanceRequest> requests;
  // Becomes the handler's return value. With false the request is still recorded, but the claimant
  // does not count as served and keeps trying.
  std::atomic<bool> accept{true};
  InstanceHandler handler() {
    return [this](const InstanceRequest& r) {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      return accept.load();
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
};

// A raw peer on the instance socket, for what a well-behaved claim never sends.
int connect_raw(const fs::path& dir) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / kInstanceSocketName).string();
  // The + 1 copies the terminating NUL too, so the folder must be short enough for path and NUL to
  // fit sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  return fd;
}

// Sends the line as given, so the caller supplies the newline that ends a request. The answer is
// read byte by byte and returned without its newline; a peer that hangs up early leaves whatever
// arrived before.
std::string exchange(const fs::path& dir, const std::string& line) {
  int fd = connect_raw(dir);
  EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string answer;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  ::close(fd);
  return answer;
}

TEST(SingleInstance, SecondStartHandsItsFilesToTheFirst) {
  // The data folder does not exist yet, so the first claim has to create it.
  auto dir = make_scratch_dir() / "data";
  auto first = take_first(dir);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen(inbox.handler());

  auto second = claim_instance(dir, {{"/songs/a.spro", "/skins/dark.skn"}, "token-1"}, {2s, 20ms});
  ASSERT_TRUE(handed_over(second));
  // A plain start without files still asks the window to come forward.
  ASSERT_TRUE(handed_over(claim_instance(dir, {}, {2s, 20ms})));

  // There is no waiting here: the handler must have run before a claim reports the hand-over.
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox.requests[0].files, (std::vector<std::string>{"/songs/a.spro", "/skins/dark.skn"}));
  EXPECT_EQ(inbox.requests[0].activation_token, "token-1");
  EXPECT_TRUE(inbox.requests[1].files.empty());
  EXPECT_EQ(testing::read_file(dir / kInstanceLockName), std::to_string(getpid()) + "\n");
}

TEST(SingleInstance, LockAndSocketOfADeadProcessAreTakenOver) {
  auto dir = make_scratch_dir() / "data";
  pid_t child = ::fork();
  if (child == 0) {
    // Assertions in the child would not reach the parent's results, so the outcome travels as the
    // exit status: 0 for holding the guard, 3 for anything else.
    auto claim = claim_instance(dir, {}, {1s, 20ms});
    // Dies holding everything, as a crash would: no destructor runs.
    ::_exit(claim.ok() && std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A socket file outlives the process that bound it, while the kernel drops the lock with its
  // last descriptor. The next claim therefore meets a free lock beside a stale socket path.
  ASSERT_TRUE(fs::exists(dir / kInstanceSocketName));
  EXPECT_EQ(testing::read_file(dir / kInstanceLockName), std::to_string(child) + "\n");

  auto first = take_first(dir);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen(inbox.handler());
  ASSERT_TRUE(handed_over(claim_instance(dir, {{"/s.spro"}, ""}, {2s, 20ms})));
  EXPECT_EQ(inbox.size(), 1u);
}

TEST(SingleInstance, SecondStartWaitsOutAnExitingFirstAndTakesOver) {
  auto dir = make_scratch_dir() / "data";
  auto first = take_first(dir);
  ASSERT_TRUE(first);
  Inbox inbox;
  inbox.accept = false;  // the window is gone; only the process lingers
  first->listen(inbox.handler());

  // The refused claim keeps retrying until the lock is free, so it needs its own thread while this
  // one ends the first instance.
  auto second = std::async(std::launch::async, [&] { return claim_instance(dir, {{"/s.spro"}, ""}, {10s, 20ms}); });
  while (inbox.size() == 0) std::this_thread::sleep_for(5ms);
  // Reached only after a request got to the handler, which proves the second start met a live
  // instance before it took over.
  first.reset();
  auto claim = second.get();
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim));
  // The socket the exiting instance removed is back, for the next start.
  EXPECT_TRUE(fs::exists(dir / kInstanceSocketName));
}

TEST(SingleInstance, SilentHolderOfTheLockIsAnErrorAfterThePatience) {
  auto dir = make_scratch_dir();
  // flock belongs to the open file description, so this descriptor blocks the claim below even
  // within one process. No socket exists, so nobody can answer it.
  int lock = ::open((dir / kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto started = std::chrono::steady_clock::now();
  auto claim = claim_instance(dir, {}, {300ms, 20ms});
  ASSERT_FALSE(claim.ok());
  EXPECT_EQ(claim.error(), "another Songloft Zez is running on " + dir.string() + " but does not answer");
  // The clock started before the claim, so this catches a claim that gives up before its 300 ms
  // are over.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  ::close(lock);
}

// The answer after a delivery can be lost (the first instance stalls or the
// connection drops); the retry carries the same id and must not open the
// files a second time.
TEST(SingleInstance, RetryAfterALostAnswerIsNotDeliveredTwice) {
  auto dir = make_scratch_dir();
  // A first instance that takes the request and hangs up without answering.
  int lock = ::open((dir / kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / kInstanceSocketName).string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  // The claim blocks until it is answered, and this thread has to play the server in the meantime.
  auto second = std::async(std::launch::async, [&] { return claim_instance(dir, {{"/s.spro"}, ""}, {5s, 20ms}); });
  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i) {
    int peer = ::accept(server, nullptr, nullptr);
    std::string line;
    char c;
    while (::read(peer, &c, 1) == 1 && c != '\n') line += c;
    lines.push_back(line);
    // The first connection is closed unanswered and only the retry gets a reply. The 19 bytes are
    // the 18 characters of the JSON object plus the newline.
    if (i == 1) {
      ASSERT_EQ(::write(peer, "{\"delivered\":true}\n", 19), 19);
    }
    ::close(peer);
  }
  EXPECT_TRUE(handed_over(second.get()));
  auto a = nlohmann::json::parse(lines[0]), b = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(a["id"], b["id"]);
  EXPECT_EQ(a["files"], nlohmann::json::array({"/s.spro"}));
  ::close(server);
  ::close(lock);
  fs::remove(dir / kInstanceSocketName);

  // And the real first instance recognises the repeat.
  auto first = take_first(dir / "real");
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen(inbox.handler());
  // The same line goes out twice. Both get a delivered answer, so a claimant whose first answer
  // was lost can stop, but the handler runs once.
  const std::string request = R"({"id":"abc","files":["/s.spro"]})" "\n";
  EXPECT_EQ(exchange(dir / "real", request), R"({"delivered":true})");
  EXPECT_EQ(exchange(dir / "real", request), R"({"delivered":true})");
  EXPECT_EQ(inbox.size(), 1u);
  // Nonsense is refused without reaching the app, and the listener lives on.
  EXPECT_EQ(exchange(dir / "real", "hello\n"), R"({"delivered":false})");
  // Valid JSON is not enough: files has to be a list, not a single string.
  EXPECT_EQ(exchange(dir / "real", R"({"files":"/x"})" "\n"), R"({"delivered":false})");
  ASSERT_TRUE(handed_over(claim_instance(dir / "real", {{"/t.spro"}, ""}, {2s, 20ms})));
  EXPECT_EQ(inbox.size(), 2u);
}

TEST(SingleInstance, DataDirectoryTooDeepForASocketPathStillWorks) {
  auto dir = make_scratch_dir();
  // Six names of 25 characters, each with a slash, add 156 characters, more than the 108 bytes of
  // sun_path on Linux even before the scratch path is counted.
  for (int i = 0; i < 6; ++i) dir /= "a-rather-long-folder-name";
  ASSERT_GT((dir / kInstanceSocketName).string().size(), sizeof(sockaddr_un::sun_path));
  auto first = take_first(dir);
  ASSERT_TRUE(first);
  Inbox inbox;
  first->listen(inbox.handler());
  ASSERT_TRUE(handed_over(claim_instance(dir, {{"/deep.sproj"}, ""}, {2s, 20ms})));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.requests[0].files, std::vector<std::string>{"/deep.sproj"});
}

}  // namespace
}  // namespace songloft
