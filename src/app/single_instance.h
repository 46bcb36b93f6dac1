#pragma once
// One app per data directory. The web view's storage lives there, and two
// processes writing one IndexedDB would corrupt it, so a second start hands
// its files to the running instance over a Unix socket and leaves.
//
// The lock is an flock on "instance.lock": the kernel drops it when its
// holder dies however it dies, so a crashed app never blocks the next start.
// Plain POSIX; the caller decides what "deliver" means on its own thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace songloft {

struct InstanceRequest {
  std::vector<std::string> files;  // absolute paths
  // The launcher's startup-notification or activation token, so the window
  // manager lets the running window take the focus.
  std::string activation_token;
};

// Runs on the guard's listener thread; answers whether the request reached
// the app. A false answer makes the sender try again (the app may be exiting).
using InstanceHandler = std::function<bool(const InstanceRequest&)>;

// The running instance took the request.
struct HandedOver {};

struct ClaimOptions {
  // How long a second start keeps trying while the running instance is busy,
  // still starting up, or exiting.
  std::chrono::milliseconds patience{15'000};
  std::chrono::milliseconds retry_interval{50};
};

class InstanceGuard;
using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver>;

// Becomes the one instance for `dir` (which is created if missing), or hands
// `request` to the instance that holds it. Fails only when neither happens
// within the patience, or the lock file cannot be opened.
Result<InstanceClaim> claim_instance(const std::filesystem::path& dir, const InstanceRequest& request,
                                     ClaimOptions options = {});

class InstanceGuard {
 public:
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Starts answering second starts (once). Until then they wait in the
  // socket's queue.
  void listen(InstanceHandler handler);
  // Stops answering and removes the socket; the lock is kept until the guard
  // is destroyed, so no second app starts on storage this one still writes.
  void stop();

  // Why second starts cannot reach this instance, when they cannot (empty
  // otherwise). The lock still holds, so the storage stays safe.
  const std::string& listen_error() const { return listen_error_; }

 private:
  friend Result<InstanceClaim> claim_instance(const std::filesystem::path&, const InstanceRequest&, ClaimOptions);
  InstanceGuard() = default;
  void serve(InstanceHandler handler);

  int lock_fd_ = -1;
  int dir_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread listener_;
  std::string listen_error_;
  std::vector<std::string> delivered_ids_;
};

inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

}  // namespace songloft
