#include "platform/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/logging.h"

namespace songloft {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int max_frames = 64;
// A report that takes longer than this is stuck (typically on a lock the
// crashed code held, e.g. inside malloc); the process then dies without it.
constexpr unsigned watchdog_seconds = 10;
// How long a second crashing thread waits for the first one's report.
constexpr long wait_for_reporter_ms = 10000;

std::terminate_handler previous_terminate = nullptr;
struct sigaction previous_actions[NSIG];
std::shared_ptr<spdlog::logger> root_logger;

// Thread id of the one thread allowed to write a crash report. Whoever
// comes later, including the reporting thread re-entering through a crash of
// its own or through the abort() that ends a report, only hands over to the
// previous handler.
std::atomic<pid_t> reporter{0};
// Signal the watchdog dies by.
std::atomic<int> watchdog_signal{SIGABRT};
// Set while the report is being written, to tell a crash inside it apart
// from the abort() that follows a finished report.
std::atomic<bool> reporting{false};

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

enum class Claim { First, Reentered, Other };

Claim claim_report() {
  const pid_t me = current_tid();
  pid_t expected = 0;
  if (reporter.compare_exchange_strong(expected, me)) return Claim::First;
  return expected == me ? Claim::Reentered : Claim::Other;
}

void wait_for_reporter() {
  // The reporting thread ends the process; give it time to finish writing.
  const timespec step{0, 10'000'000};
  for (long waited = 0; waited < wait_for_reporter_ms; waited += 10) nanosleep(&step, nullptr);
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void watchdog_fired(int) {
  const int sig = watchdog_signal.load();
  write_stderr("panic: crash report timed out\n");
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

void arm_watchdog(int die_by) {
  watchdog_signal = die_by;
  struct sigaction sa {};
  sa.sa_handler = watchdog_fired;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(watchdog_seconds);
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// "module(mangled+0x1f) [0x...]" -> "module(demangled+0x1f) [0x...]"
std::string pretty_frame(const char* raw) {
  std::string line(raw);
  const auto open = line.find('(');
  if (open == std::string::npos) return line;
  const auto end = line.find_first_of("+)", open);
  if (end == std::string::npos || end == open + 1) return line;
  const std::string mangled = line.substr(open + 1, end - open - 1);
  return line.substr(0, open + 1) + demangle(mangled.c_str()) + line.substr(end);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (Segmentation fault)";
    case SIGBUS: return "SIGBUS (Bus error)";
    case SIGFPE: return "SIGFPE (Floating point exception)";
    case SIGILL: return "SIGILL (Illegal instruction)";
    case SIGABRT: return "SIGABRT (Aborted)";
    default: return "unexpected signal";
  }
}

std::string describe_signal(int sig, const siginfo_t* info) {
  std::string text = std::string("fatal signal ") + signal_name(sig);
  // Only a signal the kernel raised for a fault carries a meaningful address.
  if (info != nullptr && info->si_code > 0 && sig != SIGABRT) {
    char addr[40];
    std::snprintf(addr, sizeof addr, " at address 0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(info->si_addr));
    text += addr;
  }
  return text;
}

std::string describe_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  const std::type_info* type = abi::__cxa_current_exception_type();
  const std::string type_name = type ? demangle(type->name()) : std::string("unknown");
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + type_name + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + type_name;
  }
}

void report(const std::string& description, int die_by) {
  reporting = true;
  arm_watchdog(die_by);
  try {
    const std::string text = "panic: " + description + "\n" + capture_backtrace();
    auto log = root_logger ? root_logger : logger("songloft_pro");
    if (logging_active()) {
      log->error("{}", text);
      flush_logs();
    } else {
      write_stderr(text + "\n");
    }
  } catch (...) {
    write_stderr("panic: " + description + " (the crash report itself failed)\n");
  }
  alarm(0);
  reporting = false;
}

// Restores the previous disposition and lets it act: a handler function is
// called directly; the default action runs when this handler returns, as the
// re-raised signal is pending until then (and a fault re-triggers anyway).
void hand_over(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = previous_actions[sig];
  sigaction(sig, &prev, nullptr);
  if ((prev.sa_flags & SA_SIGINFO) != 0) {
    if (prev.sa_sigaction != nullptr) return prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    return prev.sa_handler(sig);
  }
  ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  switch (claim_report()) {
    case Claim::First: report(describe_signal(sig, info), sig); break;
    case Claim::Other: wait_for_reporter(); break;
    case Claim::Reentered:
      if (reporting) {
        write_stderr("panic: ");
        write_stderr(signal_name(sig));
        write_stderr(" while writing a crash report\n");
      }
      break;
  }
  hand_over(sig, info, context);
}

void on_terminate() {
  switch (claim_report()) {
    case Claim::First: report(describe_current_exception(), SIGABRT); break;
    case Claim::Other: wait_for_reporter(); break;
    case Claim::Reentered: break;
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

std::string capture_backtrace() {
  void* frames[max_frames];
  const int n = ::backtrace(frames, max_frames);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    out += "  " + std::to_string(i - 1) + ": ";
    if (symbols) {
      out += pretty_frame(symbols.get()[i]);
    } else {
      char addr[32];
      std::snprintf(addr, sizeof addr, "[%p]", frames[i]);
      out += addr;
    }
    if (i + 1 < n) out += '\n';
  }
  return out;
}

ScopedSignalStack::ScopedSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // keep the thread's own
  // The report formats text and demangles names, far more than MINSIGSTKSZ.
  size_t size = 256 * 1024;
  const long minimum = sysconf(_SC_SIGSTKSZ);
  if (minimum > 0 && static_cast<size_t>(minimum) > size) size = static_cast<size_t>(minimum);
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, size);
    return;
  }
  memory_ = mem;
  size_ = size;
}

ScopedSignalStack::~ScopedSignalStack() {
  if (memory_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(memory_, size_);
}

void install_panic_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first backtrace() loads the unwinder; do it now rather than in a
    // signal handler.
    void* warm[4];
    ::backtrace(warm, 4);
    root_logger = logger("songloft_pro");

    previous_terminate = std::set_terminate(on_terminate);

    static ScopedSignalStack main_stack;  // lives as long as the process
    for (int sig : fatal_signals) {
      struct sigaction sa {};
      sa.sa_sigaction = on_fatal_signal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, &previous_actions[sig]);
    }
  });
}

void panic(std::string_view message, std::source_location where) {
  switch (claim_report()) {
    case Claim::First:
      report(std::string(message) + " at " + where.file_name() + ":" + std::to_string(where.line()) + ":" +
                 std::to_string(where.column()),
             SIGABRT);
      break;
    case Claim::Other: wait_for_reporter(); break;
    case Claim::Reentered: break;
  }
  std::abort();
}

}  // namespace songloft
