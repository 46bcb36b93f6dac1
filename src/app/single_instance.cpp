/*
 * Lets one process own a data directory and turns later starts into messages to that process.
 * claim_instance alternates between trying an exclusive file lock and sending a JSON line over a
 * Unix socket in the same directory: getting the lock makes the caller the owner, a confirmed
 * delivery means it can exit. The owner binds the socket while claiming, and listen later starts
 * the thread that answers requests through the handler. The guard holds the descriptors, and its
 * lock outlasts its socket file.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace songloft {

namespace {

// A request is a handful of paths; anything larger is not one of ours.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// A peer that connected but says nothing must not hold the listener.
constexpr std::chrono::milliseconds kPeerTimeout{2'000};
// Caps the list of delivered ids; the 65th pushes out the oldest.
constexpr std::size_t kRememberedIds = 64;

// Reads errno at the time of the call, so use it before any cleanup that could overwrite the
// value.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Resetting to -1 makes a repeated close do nothing, which lets the destructor run after an
// explicit stop().
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Paths of deep home folders overflow sun_path; the directory's descriptor
// under /proc names the same socket in a few bytes.
std::optional<sockaddr_un> socket_address(const fs::path& dir, int dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / kInstanceSocketName).string();
  // Equality is too long as well, because the terminating zero needs a byte: with Linux's 108-byte
  // sun_path, 107 characters fit and 108 take the /proc route.
  if (path.size() >= sizeof(addr.sun_path)) {
    // The short path resolves through this process's descriptor table, so dir_fd has to stay open
    // until the address has been used by connect or bind.
    path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kInstanceSocketName;
    if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Clamped at zero because poll treats a negative timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

// Loops because send may take only part of the bytes. The deadline covers the whole message, not
// each piece, and MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would
// end the process.
bool write_all(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One newline-terminated line, or nothing when the peer is slow, silent,
// too long-winded or gone.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    auto nl = buf.find('\n');
    if (nl != std::string::npos) return buf.substr(0, nl);
    // Tested between reads, so the buffer can pass the limit by at most one chunk: 1,048,576 +
    // 4,096 bytes.
    if (buf.size() > kMaxMessageBytes) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
}

// Four 32-bit values as eight hex digits each give 32 characters; the ninth byte of part is for
// the terminating zero.
std::string random_id() {
  std::random_device rd;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", rd());
    id += part;
  }
  return id;
}

// Sends the request once; true when the running instance says it arrived.
bool send_request(const sockaddr_un& addr, const std::string& line, Clock::time_point deadline) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool delivered = false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err_code = 0;
    socklen_t len = sizeof err_code;
    // A finished connection attempt becomes writable whether it worked or not, so SO_ERROR has to
    // tell the two apart.
    rc = (::poll(&p, 1, remaining_ms(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err_code, &len) == 0 &&
          err_code == 0)
             ? 0
             : -1;
  }
  if (rc == 0 && write_all(fd, line, deadline)) {
    if (auto reply = read_line(fd, deadline)) {
      // With exceptions turned off, malformed text parses to a discarded value, which is not an
      // object and so counts as not delivered.
      auto json = nlohmann::json::parse(*reply, nullptr, false);
      delivered = json.is_object() && json.value("delivered", false) == true;
    }
  }
  ::close(fd);
  return delivered;
}

}  // namespace

Result<InstanceClaim> claim_instance(const fs::path& dir, const InstanceRequest& request, ClaimOptions options) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err("cannot create " + dir.string() + ": " + ec.message());

  std::unique_ptr<InstanceGuard> guard(new InstanceGuard);
  guard->dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (guard->dir_fd_ < 0) return err(errno_text("cannot open " + dir.string()));
  auto addr = socket_address(dir, guard->dir_fd_);
  if (!addr) return err("cannot name a socket in " + dir.string());

  // Built once, before the loop, so every retry carries the same id and the listener can recognise
  // a repeat. The dump escapes newlines inside paths, leaving the final one as the only
  // terminator, and replaces invalid UTF-8 where the default handler would throw.
  const std::string line = nlohmann::json{{"id", random_id()},
                                          {"files", request.files},
                                          {"activationToken", request.activation_token}}
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  const auto deadline = Clock::now() + options.patience;
  for (;;) {
    if (guard->lock_fd_ < 0) {
      guard->lock_fd_ = ::openat(guard->dir_fd_, kInstanceLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (guard->lock_fd_ < 0) return err(errno_text("cannot open " + (dir / kInstanceLockName).string()));
    }
    // The lock is tried again before each send, so this start takes over if the other instance
    // exits meanwhile. Code after the loop runs only as the lock holder, which is why it may
    // delete an existing socket file.
    if (::flock(guard->lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return err(errno_text("cannot lock " + (dir / kInstanceLockName).string()));

    if (send_request(*addr, line, deadline)) return InstanceClaim(HandedOver{});
    if (Clock::now() >= deadline)
      return err("another Songloft Zez is running on " + dir.string() + " but does not answer");
    // remaining_ms rounds down, so the extra millisecond carries the last sleep past the deadline:
    // with 30.4 ms left and a longer retry interval it sleeps 31 ms.
    std::this_thread::sleep_for(std::min(options.retry_interval, std::chrono::milliseconds(remaining_ms(deadline) + 1)));
  }

  // Ours now. The process id is only for people looking at the folder.
  if (::ftruncate(guard->lock_fd_, 0) == 0) {
    std::string pid = std::to_string(::getpid()) + "\n";
    (void)!::pwrite(guard->lock_fd_, pid.data(), pid.size(), 0);
  }
  // A socket file left by an instance that died is in the way of ours.
  ::unlinkat(guard->dir_fd_, kInstanceSocketName, 0);
  guard->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (guard->listen_fd_ < 0 || ::bind(guard->listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) < 0 ||
      ::listen(guard->listen_fd_, 16) < 0) {
    // Failing to listen does not fail the claim, since the lock is already held; the caller can
    // read the reason from listen_error(). The text is made before close_fd, which could change
    // errno.
    guard->listen_error_ = errno_text("cannot listen on " + (dir / kInstanceSocketName).string());
    close_fd(guard->listen_fd_);
  }
  return InstanceClaim(std::move(guard));
}

// Does nothing without a bound socket or when already listening. Starts that connect between the
// claim and this call wait in the socket's backlog. The handler runs on the listener thread, not
// the caller's.
void InstanceGuard::listen(InstanceHandler handler) {
  if (listen_fd_ < 0 || listener_.joinable()) return;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    listen_error_ = errno_text("cannot start the instance listener");
    return;
  }
  listener_ = std::thread([this, handler = std::move(handler)] { serve(handler); });
}

// Serves one peer at a time, so a slow handler delays the next one. The poll has no timeout;
// stop() ends it through wake_fd_.
void InstanceGuard::serve(InstanceHandler handler) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop wins over a connection that is also waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) continue;
    // Only our own user may hand us files, whatever the folder's mode.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      ::close(peer);
      continue;
    }
    const auto deadline = Clock::now() + kPeerTimeout;
    bool delivered = false;
    if (auto line = read_line(peer, deadline)) {
      auto json = nlohmann::json::parse(*line, nullptr, false);
      // A line of any other shape is still answered, with delivered false.
      if (json.is_object() && json.contains("id") && json["id"].is_string() && json.contains("files") &&
          json["files"].is_array()) {
        const std::string id = json["id"];
        if (std::find(delivered_ids_.begin(), delivered_ids_.end(), id) != delivered_ids_.end()) {
          // The sender lost our earlier answer and asks again; it arrived.
          delivered = true;
        } else {
          InstanceRequest request;
          for (const auto& f : json["files"])
            if (f.is_string()) request.files.push_back(f.get<std::string>());
          if (json.contains("activationToken") && json["activationToken"].is_string())
            request.activation_token = json["activationToken"];
          // Blocks until the handler decides. The id is remembered only on success, so a request
          // that was not taken reaches the handler again when the sender retries.
          delivered = handler(request);
          if (delivered) {
            delivered_ids_.push_back(id);
            if (delivered_ids_.size() > kRememberedIds) delivered_ids_.erase(delivered_ids_.begin());
          }
        }
      }
    }
    (void)write_all(peer, nlohmann::json{{"delivered", delivered}}.dump() + "\n", Clock::now() + kPeerTimeout);
    ::close(peer);
  }
}

// Wakes the thread and joins it before closing anything, because serve still polls both
// descriptors until it returns. The join also waits for a running handler, so this must not be
// called from inside one. The lock stays held.
void InstanceGuard::stop() {
  if (listener_.joinable()) {
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    listener_.join();
  }
  close_fd(wake_fd_);
  // Only a guard with an open listening socket removes the file, so one that merely handed over
  // its request leaves the running instance's socket alone.
  if (listen_fd_ >= 0) {
    close_fd(listen_fd_);
    ::unlinkat(dir_fd_, kInstanceSocketName, 0);
  }
}

// The lock goes after the socket file. Released earlier, it would let a new owner bind its own
// socket just in time for stop() to delete it.
InstanceGuard::~InstanceGuard() {
  stop();
  close_fd(lock_fd_);
  close_fd(dir_fd_);
}

}  // namespace songloft
