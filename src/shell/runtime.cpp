#include "shell/runtime.h"

#include <glib.h>

#include <chrono>

namespace shell {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads), state_(std::make_shared<State>()) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->cv.notify_all();
  state_->exited.wait_for(lock, std::chrono::seconds(2), [this] { return state_->threads == 0; });
}

void ThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  bool can_grow = max_threads_ == 0 || state_->threads < max_threads_;
  if (state_->idle < state_->queue.size() && can_grow) {
    ++state_->threads;
    // Threads own the shared state, so one that outlives the pool stays safe.
    std::thread(&ThreadPool::worker_loop, state_).detach();
  }
  state_->cv.notify_one();
}

void ThreadPool::worker_loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->cv.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (state->queue.empty()) break;  // stopping and drained
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    // Exceptions are not part of a task's contract: let them reach the crash
    // handler instead of killing the worker silently.
    task();
    lock.lock();
  }
  --state->threads;
  state->exited.notify_all();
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
