#pragma once
// The host's one piece of managed state: the live dictation pipeline, if any.
// Every dictation command locks it; model loading and the wait for a final
// result happen outside the lock.
#include <memory>

#include "platform/poison_mutex.h"

namespace songloft {

namespace transcription {
class Pipeline;
}

struct TranscriptionState {
  PoisonMutex<std::shared_ptr<transcription::Pipeline>> pipeline;
};

}  // namespace songloft
