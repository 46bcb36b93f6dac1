#pragma once
// Last words of a dying process. Uncaught exceptions, fatal signals and our
// own panic() each leave exactly one Error record "panic: {description}\n
// {backtrace}" (target "songloft_pro") in the host log before the process
// ends the way it would have without us. The backtrace is always captured:
// a crash report without one is rarely worth having.
#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace songloft {

// Installs the std::terminate handler and the handlers for SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT, keeping the previous ones to hand over to, and
// gives the calling thread an alternate signal stack so a stack overflow can
// still be reported. Later calls do nothing.
void install_panic_logging();

// For errors the program cannot continue from: logs, then aborts.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// The calling thread's stack, one frame a line, with demangled names where
// the symbols are known.
std::string capture_backtrace();

// An alternate signal stack for the calling thread while it lives. Threads
// that may recurse deeply (the main thread gets one from
// install_panic_logging) hold one so their stack overflow is reported.
class ScopedSignalStack {
 public:
  ScopedSignalStack();
  ~ScopedSignalStack();
  ScopedSignalStack(const ScopedSignalStack&) = delete;
  ScopedSignalStack& operator=(const ScopedSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace songloft
