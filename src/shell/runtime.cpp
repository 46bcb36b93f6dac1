#include "shell/runtime.h"

#include <glib.h>

namespace shell {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    bool can_grow = max_threads_ == 0 || threads_.size() < max_threads_;
    if (idle_ < queue_.size() && can_grow) threads_.emplace_back([this] { worker_loop(); });
  }
  cv_.notify_one();
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Exceptions are not part of a task's contract: let them reach the crash
    // handler instead of killing the worker silently.
    task();
    lock.lock();
  }
}

Runtime::Runtime(std::size_t workers) : workers_("worker", workers), blocking_("blocking", 0) {}

void Runtime::on_main(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  // Always queued, even from the main thread, so a reply never runs inside
  // the handler that produced it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace shell
