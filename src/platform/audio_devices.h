#pragma once
// Input devices as the audio system reports them. The ALSA calls sit behind
// AudioDeviceSource so the listing logic can be exercised without hardware.
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace songloft {

class AudioDeviceSource {
 public:
  virtual ~AudioDeviceSource() = default;

  // Name of the default input device; none when there is no usable default.
  virtual std::optional<std::string> default_input_name() = 0;

  // Capture-capable devices in enumeration order. An entry without a value
  // is a device whose name could not be read. The error is the audio
  // system's own text.
  virtual Result<std::vector<std::optional<std::string>>> input_device_names() = 0;
};

// ALSA PCM devices from the device-name hints: those whose direction is
// unspecified or "Input". The default is ALSA's "default" PCM when it can
// be opened for capture.
class AlsaDeviceSource final : public AudioDeviceSource {
 public:
  std::optional<std::string> default_input_name() override;
  Result<std::vector<std::optional<std::string>>> input_device_names() override;
};

}  // namespace songloft
