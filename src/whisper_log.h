#pragma once
// whisper.cpp and ggml print to stderr by default; this sends their output to
// the host log instead, and remembers the last error line of each thread so a
// failed engine call can say why in its error text.
#include <string>

namespace songloft {

// Installs the route (target "songloft_pro::whisper"). Safe to call often.
void route_whisper_log();

// The last error line the engine logged on this thread since the previous
// call, or `fallback` when there was none.
std::string take_whisper_error(const std::string& fallback);

}  // namespace songloft
