#pragma once
// The shell's asynchronous runtime: a fixed pool of workers for commands, a
// separate elastic pool for blocking work (hashing, decoding, model loading)
// so a long job never starves short commands, and a way back to the GTK main
// loop, where replies and events must be delivered.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace shell {

class ThreadPool {
 public:
  // max_threads == 0 means "grow as needed": a thread is added whenever every
  // existing one is busy, and idle threads are kept for reuse.
  ThreadPool(std::string name, std::size_t max_threads);
  // Waits a short while for running tasks; a task still blocked after that
  // (say, on a dialog whose main loop has ended) is left to die with the
  // process instead of hanging the exit.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable exited;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void worker_loop(std::shared_ptr<State> state);

  std::string name_;
  std::size_t max_threads_;
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 4);

  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }

  // Runs f on the blocking pool; the future is a one-shot channel for its result.
  template <class F>
  auto blocking(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    blocking_.post([task] { (*task)(); });
    return fut;
  }

  // Queues f on the GTK main loop (thread-safe; returns at once).
  static void on_main(std::function<void()> f);

  // Runs f on the main loop and waits for its result. Must not be called from
  // the main thread itself (it would wait on its own queue).
  template <class F>
  static auto on_main_wait(F f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    on_main([task] { (*task)(); });
    return fut.get();
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace shell
