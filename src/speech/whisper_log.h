#pragma once
// whisper.cpp and ggml print to stderr by default, and their log callback is
// one per process. This is that one callback: it sends the engine's lines to
// the host log, or to a filter someone installed, and in every case remembers
// the last error line of each thread so a failed engine call can say why.
#include <string>

namespace songloft {

// Installs the route (target "songloft_pro::whisper"). Safe to call often.
void route_whisper_log();

// From now on, complete lines (without their newline) go to `filter` instead
// of the default route. Error lines are remembered either way.
using WhisperLogFilter = void (*)(int level, const char* line);
void filter_whisper_log(WhisperLogFilter filter);

// The last error line the engine logged on this thread since the previous
// call, or `fallback` when there was none.
std::string take_whisper_error(const std::string& fallback);

}  // namespace songloft
