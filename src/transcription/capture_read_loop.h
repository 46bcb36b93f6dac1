#pragma once
// The reading loop of a capture stream, apart from ALSA itself so that a test
// can script a device that fails. A device that vanishes (unplugged) fails
// every call from then on; retrying it would only fill the log, so the loop
// reports that once, as fatal, and ends.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "transcription/audio_capture.h"

namespace songloft::transcription {

// Errors in a row, each followed by a recovery, after which the device is
// taken to be gone even though it claims to recover (about a second).
inline constexpr int capture_failures_in_a_row = 20;

// Pcm provides, in ALSA's terms (negative values are -errno):
//   int wait(int timeout_ms)   > 0 ready, 0 timed out, < 0 error
//   long read()                frames read and handed on, or < 0
//   int recover(int error)     0 when the stream may continue, else < 0
//   void restart()             after a recovery
//   std::string describe(int error)
template <class Pcm>
void run_capture_loop(Pcm& pcm, const std::atomic<bool>& quit, const StreamErrorCallback& on_error) {
  int failures = 0;
  while (!quit.load()) {
    const int ready = pcm.wait(50);
    if (quit.load()) break;
    if (ready == 0) continue;
    const long n = ready < 0 ? ready : pcm.read();
    if (n == -EAGAIN) continue;
    if (n >= 0) {
      failures = 0;
      continue;
    }
    const int error = static_cast<int>(n);
    if (const int rc = pcm.recover(error); rc < 0) {
      on_error(StreamError{pcm.describe(error), true});
      return;
    }
    if (++failures >= capture_failures_in_a_row) {
      on_error(StreamError{pcm.describe(error) + " (" + std::to_string(failures) + " times in a row)", true});
      return;
    }
    on_error(StreamError{pcm.describe(error), false});
    pcm.restart();
  }
}

}  // namespace songloft::transcription
