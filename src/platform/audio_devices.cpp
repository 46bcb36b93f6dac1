#include "platform/audio_devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace songloft {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using HintString = std::unique_ptr<char, FreeDeleter>;

}  // namespace

std::optional<std::string> AlsaDeviceSource::default_input_name() {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device busy with another client must not stall the
  // listing; busy still counts as unusable right now.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return std::nullopt;
  snd_pcm_close(pcm);
  return std::string("default");
}

Result<std::vector<std::optional<std::string>>> AlsaDeviceSource::input_device_names() {
  void** hints = nullptr;
  if (int rc = snd_device_name_hint(-1, "pcm", &hints); rc < 0) return err(snd_strerror(rc));

  std::vector<std::optional<std::string>> names;
  for (void** h = hints; *h != nullptr; ++h) {
    HintString ioid(snd_device_name_get_hint(*h, "IOID"));
    // No IOID means the device works in both directions.
    if (ioid && std::strcmp(ioid.get(), "Input") != 0) continue;
    HintString name(snd_device_name_get_hint(*h, "NAME"));
    if (name) {
      names.emplace_back(std::string(name.get()));
    } else {
      names.emplace_back(std::nullopt);
    }
  }
  snd_device_name_free_hint(hints);
  return names;
}

}  // namespace songloft
