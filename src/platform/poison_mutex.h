#pragma once
// A mutex that remembers a holder failing: if a thread leaves the critical
// section by an exception, the protected value may be half-updated, so every
// later lock reports "State mutex poisoned" for the rest of the process.
#include <exception>
#include <mutex>
#include <utility>

#include "platform/result.h"

namespace songloft {

inline constexpr const char* kStateMutexPoisoned = "State mutex poisoned";

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), unwinding_(other.unwinding_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
    }
    // A guard is a handle to the protected value, like a pointer.
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner)
        : owner_(owner), lock_(owner->mutex_), unwinding_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  Result<Guard> lock() {
    Guard guard(this);
    if (poisoned_) return err(kStateMutexPoisoned);
    return guard;
  }

  bool is_poisoned() {
    std::lock_guard l(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // written only while mutex_ is held
  T value_{};
};

}  // namespace songloft
