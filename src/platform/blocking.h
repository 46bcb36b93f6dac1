#pragma once
// Long file and engine work runs on the shell's blocking pool so the command
// workers stay free. The plain modules only see this function type, which
// keeps them independent of the shell; tests hand in a thread of their own.
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/result.h"

namespace songloft {

using BlockingPool = std::function<void(std::function<void()>)>;

// Runs `f` (returning a Result) on the pool and waits for it. A task that
// throws, or that the pool drops without running, reports
// "Task error: {failure}".
template <class F>
auto run_blocking(const BlockingPool& pool, F f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  // A plain promise rather than a packaged task: GCC 12 misreads the packaged
  // task's result handling as freeing a stack object (-Wfree-nonheap-object).
  auto promise = std::make_shared<std::promise<R>>();
  auto fut = promise->get_future();
  try {
    // The pool holds the only reference: a pool that drops the task breaks
    // the promise instead of leaving us waiting forever.
    pool([promise = std::move(promise), f = std::move(f)]() mutable {
      try {
        promise->set_value(f());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return fut.get();
  } catch (const std::exception& e) {
    return err(std::string("Task error: ") + e.what());
  } catch (...) {
    return err("Task error: unknown failure");
  }
}

// A pool of one fresh thread per task, for tests and tools without a shell.
inline BlockingPool thread_per_task_pool() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

}  // namespace songloft
