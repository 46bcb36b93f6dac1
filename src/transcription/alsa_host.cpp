// The audio system seam over raw ALSA. Each stream reads on its own thread
// and hands the callbacks whole periods of interleaved samples.
#include <alsa/asoundlib.h>

#include <thread>

#include "platform/audio_devices.h"
#include "transcription/audio_capture.h"
#include "transcription/capture_read_loop.h"

namespace songloft::transcription {

namespace {

// Lets each early return in the functions below close the device without cleanup code of its own.
struct PcmCloser {
  void operator()(snd_pcm_t* p) const {
    if (p != nullptr) snd_pcm_close(p);
  }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

std::string alsa_error(int rc) { return snd_strerror(rc); }

Result<Pcm> open_capture(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so the reader can notice a stop request between waits.
  if (int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK); rc < 0) {
    return err(alsa_error(rc));
  }
  return Pcm(pcm);
}

// Fills the parameters with everything the device can do; each later set call narrows that space.
// The pointer gets its owner before the second call, so a failure there still frees it.
Result<HwParams> any_params(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* p = nullptr;
  if (int rc = snd_pcm_hw_params_malloc(&p); rc < 0) return err(alsa_error(rc));
  HwParams params(p);
  if (int rc = snd_pcm_hw_params_any(pcm, p); rc < 0) return err(alsa_error(rc));
  return params;
}

snd_pcm_format_t alsa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::I16: return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::I32: return SND_PCM_FORMAT_S32_LE;
    case SampleFormat::Other: break;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

// One opened device and the thread that reads it. The constructor starts nothing; play does. The
// buffer holds one period of all channels, so 960 frames of stereo take 1920 samples, and it is
// reused for each read.
template <class Sample>
class AlsaStream final : public InputStream {
 public:
  using Callback = std::function<void(std::span<const Sample>)>;

  AlsaStream(Pcm pcm, std::uint16_t channels, snd_pcm_uframes_t period, Callback data, StreamErrorCallback error)
      : pcm_(std::move(pcm)), channels_(channels), period_(period), data_(std::move(data)), error_(std::move(error)),
        buffer_(static_cast<std::size_t>(period) * channels) {}

  // The order matters: the reader must be gone before the device is stopped, and the handle is
  // closed last, when pcm_ is destroyed. Without a successful play there is no thread to join.
  ~AlsaStream() override {
    quit_.store(true);
    if (reader_.joinable()) reader_.join();
    snd_pcm_drop(pcm_.get());
  }

  Result<void> play() override {
    // The device starts before the thread exists, so a failure goes back to the caller and leaves
    // nothing to join.
    if (int rc = snd_pcm_start(pcm_.get()); rc < 0) return err(alsa_error(rc));
    reader_ = std::thread([this] { read_loop(); });
    return {};
  }

 private:
  // The calls of run_capture_loop, in ALSA's terms.
  struct Io {
    AlsaStream& s;
    int wait(int timeout_ms) { return snd_pcm_wait(s.pcm_.get(), timeout_ms); }
    long read() {
      const snd_pcm_sframes_t n = snd_pcm_readi(s.pcm_.get(), s.buffer_.data(), s.period_);
      // ALSA counts frames while the callback takes samples: 480 stereo frames become a span of
      // 960. The span points into the reused buffer, so a callback must copy what it wants to
      // keep. Zero and negative results skip the callback and go to the loop.
      if (n > 0) s.data_(std::span<const Sample>(s.buffer_.data(), static_cast<std::size_t>(n) * s.channels_));
      return static_cast<long>(n);
    }
    // The final 1 keeps ALSA from printing its own message about the recovery.
    int recover(int error) { return snd_pcm_recover(s.pcm_.get(), error, 1); }
    // After an overrun, recovery leaves a capture stream prepared but not running, so it has to be
    // started again.
    void restart() { snd_pcm_start(s.pcm_.get()); }
    std::string describe(int error) { return alsa_error(error); }
  };

  void read_loop() {
    Io io{*this};
    run_capture_loop(io, quit_, error_);
  }

  Pcm pcm_;
  std::uint16_t channels_;
  snd_pcm_uframes_t period_;
  Callback data_;
  StreamErrorCallback error_;
  std::vector<Sample> buffer_;
  // Set by the destructor on one thread and watched from another, hence atomic. It is not cleared
  // again, so a stream is not reusable after it.
  std::atomic<bool> quit_{false};
  std::thread reader_;
};

// Holds a name, not an open device. Reading the configuration and building a stream each open the
// device anew, and the first handle is closed before the second is opened.
class AlsaDevice final : public InputDevice {
 public:
  explicit AlsaDevice(std::optional<std::string> name) : name_(std::move(name)) {}

  std::optional<std::string> name() const override { return name_; }

  // ALSA has no single default configuration; we take what a microphone
  // application would: float samples when offered, else 16-bit, else the
  // first integer format; stereo or the nearest channel count; 48 kHz, then
  // 44.1 kHz, then 16 kHz, then the device's nearest rate.
  Result<InputConfig> default_input_config() override {
    if (!name_) return err("device has no name");
    auto pcm = open_capture(*name_);
    if (!pcm) return err(pcm.error());
    auto params = any_params(pcm->get());
    if (!params) return err(params.error());
    snd_pcm_t* p = pcm->get();
    snd_pcm_hw_params_t* hw = params->get();

    InputConfig c;
    // The test calls do not narrow the parameters, so a refused format leaves the later choices
    // open.
    if (snd_pcm_hw_params_test_format(p, hw, SND_PCM_FORMAT_FLOAT_LE) == 0) {
      c.format = SampleFormat::F32;
    } else if (snd_pcm_hw_params_test_format(p, hw, SND_PCM_FORMAT_S16_LE) == 0) {
      c.format = SampleFormat::I16;
    } else if (snd_pcm_hw_params_test_format(p, hw, SND_PCM_FORMAT_S32_LE) == 0) {
      c.format = SampleFormat::I32;
    } else {
      c.format = SampleFormat::Other;
    }

    unsigned min_ch = 0, max_ch = 0;
    if (int rc = snd_pcm_hw_params_get_channels_min(hw, &min_ch); rc < 0) return err(alsa_error(rc));
    if (int rc = snd_pcm_hw_params_get_channels_max(hw, &max_ch); rc < 0) return err(alsa_error(rc));
    // A range of 1 to 8 channels gives 2, 1 to 1 gives 1, and 4 to 8 gives 4.
    c.channels = static_cast<std::uint16_t>(min_ch <= 2 && max_ch >= 2 ? 2 : min_ch);

    c.sample_rate = 0;
    for (unsigned rate : {48000u, 44100u, 16000u}) {
      if (snd_pcm_hw_params_test_rate(p, hw, rate, 0) == 0) {
        c.sample_rate = rate;
        break;
      }
    }
    if (c.sample_rate == 0) {
      unsigned rate = 48000;
      int dir = 0;
      // Writes the rate ALSA picked back into the variable, which is why it is read again below.
      if (int rc = snd_pcm_hw_params_set_rate_near(p, hw, &rate, &dir); rc < 0) return err(alsa_error(rc));
      c.sample_rate = rate;
    }
    if (c.channels == 0 || c.sample_rate == 0) return err("device reports no usable configuration");
    return c;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& config, F32Callback data,
                                                              StreamErrorCallback error) override {
    return build<float>(config, SampleFormat::F32, std::move(data), std::move(error));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_i16(const InputConfig& config, I16Callback data,
                                                              StreamErrorCallback error) override {
    return build<std::int16_t>(config, SampleFormat::I16, std::move(data), std::move(error));
  }

 private:
  // Sample and format must describe the same type, because the reader fills a buffer of Sample
  // with whatever the device delivers. The format argument decides; config.format is not
  // consulted.
  template <class Sample, class Callback>
  Result<std::unique_ptr<InputStream>> build(const InputConfig& config, SampleFormat format, Callback data,
                                             StreamErrorCallback error) {
    if (!name_) return err("device has no name");
    auto pcm = open_capture(*name_);
    if (!pcm) return err(pcm.error());
    auto params = any_params(pcm->get());
    if (!params) return err(params.error());
    snd_pcm_t* p = pcm->get();
    snd_pcm_hw_params_t* hw = params->get();
    // snd_pcm_readi works with interleaved access, and the mixers expect the channels of a frame
    // side by side.
    if (int rc = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0) return err(alsa_error(rc));
    if (int rc = snd_pcm_hw_params_set_format(p, hw, alsa_format(format)); rc < 0) return err(alsa_error(rc));
    if (int rc = snd_pcm_hw_params_set_channels(p, hw, config.channels); rc < 0) return err(alsa_error(rc));
    // Asks for the exact rate and fails otherwise, so samples cannot arrive at a rate other than
    // the one in the configuration.
    if (int rc = snd_pcm_hw_params_set_rate(p, hw, config.sample_rate, 0); rc < 0) return err(alsa_error(rc));
    // Short periods keep the latency low; the buffer rides out scheduling hiccups.
    unsigned buffer_us = 200'000;
    unsigned period_us = 20'000;
    int dir = 0;
    // Both times are wishes, so their results are not checked: about ten periods of 20 ms in the
    // buffer. The period really granted is read back after the parameters are committed.
    snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer_us, &dir);
    snd_pcm_hw_params_set_period_time_near(p, hw, &period_us, &dir);
    if (int rc = snd_pcm_hw_params(p, hw); rc < 0) return err(alsa_error(rc));
    snd_pcm_uframes_t period = 0;
    if (int rc = snd_pcm_hw_params_get_period_size(hw, &period, &dir); rc < 0) return err(alsa_error(rc));
    // A fiftieth of a second, matching the 20 ms asked for: 960 frames at 48 kHz.
    if (period == 0) period = config.sample_rate / 50;
    if (int rc = snd_pcm_prepare(p); rc < 0) return err(alsa_error(rc));
    // The stream takes over the open handle; the parameter block is freed on return, as the device
    // already has its settings.
    return std::unique_ptr<InputStream>(
        new AlsaStream<Sample>(std::move(*pcm), config.channels, period, std::move(data), std::move(error)));
  }

  std::optional<std::string> name_;
};

class AlsaHost final : public AudioHost {
 public:
  std::unique_ptr<InputDevice> default_input_device() override {
    // Without a default name the result is null rather than an error, and AudioCapture::open turns
    // that into its own message.
    auto name = AlsaDeviceSource().default_input_name();
    if (!name) return nullptr;
    return std::make_unique<AlsaDevice>(std::move(name));
  }

  Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    auto names = AlsaDeviceSource().input_device_names();
    if (!names) return err(names.error());
    std::vector<std::unique_ptr<InputDevice>> out;
    // Devices are listed by name without being opened, so one that is busy or unusable fails
    // later, when its configuration is read.
    for (auto& n : *names) out.push_back(std::make_unique<AlsaDevice>(std::move(n)));
    return out;
  }
};

}  // namespace

std::unique_ptr<AudioHost> alsa_host() { return std::make_unique<AlsaHost>(); }

}  // namespace songloft::transcription
