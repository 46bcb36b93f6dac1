/*
 * Captures an input device into a queue of mono float samples at the device's own rate.
 * AudioCapture::open chooses the device, builds a float or 16-bit stream and starts it; from then
 * on the stream's thread mixes each block to mono and pushes it, while the reader drains the queue
 * through the consumer it took. The queue, the running flag and the failure record are held by
 * shared pointers because the callbacks and the capture side both use them. Stopping clears the
 * flag first and then destroys the stream.
 */
#include "transcription/audio_capture.h"

#include "platform/logging.h"

namespace songloft::transcription {

namespace {

constexpr const char* log_target = "songloft_pro::transcription::audio_capture";

// The callback runs on the audio thread for every block: it must not lock,
// block or allocate beyond its own mono buffer, which keeps its capacity
// from block to block.
template <class Sample, class Mix>
auto make_data_callback(std::uint16_t channels, SampleProducer producer, std::shared_ptr<std::atomic<bool>> running,
                        Mix mix) {
  return [channels, producer = std::move(producer), running = std::move(running), mix,
          mono = std::vector<float>()](std::span<const Sample> block) mutable {
    // Once stop has cleared the flag, blocks that still arrive are dropped before any mixing.
    if (!running->load(std::memory_order_acquire)) return;
    mix(block, channels, mono);
    producer.push(mono);
  };
}

// Runs on the audio thread. A fatal error is the stream's last call, so it
// is logged once here and left to the worker to report.
StreamErrorCallback error_callback(std::shared_ptr<CaptureFailure> failure) {
  return [failure = std::move(failure)](const StreamError& e) {
    if (!e.fatal) {
      logger(log_target)->error("[audio_capture] {}", e.message);
      return;
    }
    logger(log_target)->error("[audio_capture] {}; the capture has stopped", e.message);
    // Leaves the message where the consumer's side can find it, since this thread has no caller to
    // return an error to.
    if (failure) failure->set(e.message);
  };
}

}  // namespace

void mix_f32(std::span<const float> interleaved, std::uint16_t channels, std::vector<float>& mono) {
  mono.clear();
  if (channels == 0) return;
  // Whole frames count: 5 stereo samples make 2 frames and the fifth is ignored.
  const std::size_t frames = interleaved.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    mono.push_back(sum / static_cast<float>(channels));
  }
}

void mix_i16(std::span<const std::int16_t> interleaved, std::uint16_t channels, std::vector<float>& mono) {
  mono.clear();
  if (channels == 0) return;
  const std::size_t frames = interleaved.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    // Wide enough for any channel count: 65535 channels at -32768 sum to -2147450880, which still
    // fits in 32 bits.
    std::int32_t sum = 0;
    for (std::uint16_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    const std::int32_t mean = sum / static_cast<std::int32_t>(channels);  // truncates toward zero
    // Full positive scale maps to exactly 1.0, so -32768 comes out slightly below -1.0.
    mono.push_back(static_cast<float>(mean) / 32767.0f);
  }
}

Result<std::unique_ptr<InputStream>> build_stream_f32(InputDevice& device, const InputConfig& config,
                                                      SampleProducer producer,
                                                      std::shared_ptr<std::atomic<bool>> running,
                                                      std::shared_ptr<CaptureFailure> failure) {
  // The copy changes the format alone; the channel count given to the device must be the one the
  // mixer divides by.
  InputConfig c = config;
  c.format = SampleFormat::F32;
  return device.build_input_stream_f32(
      c, make_data_callback<float>(c.channels, std::move(producer), std::move(running), mix_f32),
      error_callback(std::move(failure)));
}

// Serves each format other than float, 32-bit integers included, by asking the device for 16-bit
// samples. A device that refuses them fails here, when the stream is built.
Result<std::unique_ptr<InputStream>> build_stream_f32_converted(InputDevice& device, const InputConfig& config,
                                                                SampleProducer producer,
                                                                std::shared_ptr<std::atomic<bool>> running,
                                                                std::shared_ptr<CaptureFailure> failure) {
  InputConfig c = config;
  c.format = SampleFormat::I16;
  return device.build_input_stream_i16(
      c, make_data_callback<std::int16_t>(c.channels, std::move(producer), std::move(running), mix_i16),
      error_callback(std::move(failure)));
}

Result<std::unique_ptr<AudioCapture>> AudioCapture::open(const std::optional<std::string>& device_id) {
  auto host = alsa_host();
  // The host is destroyed when this returns, and so is the device, so a stream must own all it
  // needs to keep running.
  return open(*host, device_id);
}

Result<std::unique_ptr<AudioCapture>> AudioCapture::open(AudioHost& host, const std::optional<std::string>& device_id) {
  std::unique_ptr<InputDevice> device;
  if (device_id) {
    // A failed listing is treated like a missing device: the warning below is logged and the
    // default is used.
    if (auto devices = host.input_devices(); devices) {
      for (auto& d : *devices) {
        auto name = d->name();
        if (name && *name == *device_id) {
          device = std::move(d);
          break;
        }
      }
    }
    if (!device) {
      logger(log_target)->warn("[audio_capture] Requested device '{}' not found, falling back to default", *device_id);
    }
  }
  if (!device) device = host.default_input_device();
  if (!device) return err("No audio input device available");

  auto config = device->default_input_config();
  if (!config) return err("Cannot get input config: " + config.error());

  auto queue = std::make_shared<SampleQueue>(sample_ring_capacity);
  auto failure = std::make_shared<CaptureFailure>();
  // True before play, because the first block may arrive before play has returned.
  auto running = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<InputStream> stream;
  if (config->format == SampleFormat::F32) {
    auto s = build_stream_f32(*device, *config, SampleProducer(queue), running, failure);
    if (!s) return err("build_input_stream: " + s.error());
    stream = std::move(*s);
  } else {
    auto s = build_stream_f32_converted(*device, *config, SampleProducer(queue), running, failure);
    if (!s) return err("build_input_stream (i16): " + s.error());
    stream = std::move(*s);
  }
  if (auto played = stream->play(); !played) {
    // Blocks are refused from here on, while the stream is destroyed on the way out.
    running->store(false);
    return err("Failed to start audio stream: " + played.error());
  }

  std::unique_ptr<AudioCapture> capture(new AudioCapture());
  capture->stream_ = std::move(stream);
  capture->consumer_.emplace(queue, failure);
  capture->queue_ = queue;
  capture->running_ = std::move(running);
  // The reader needs this rate to interpret the queue, since nothing here resamples. The channel
  // count is the device's; the queued samples are already mono.
  capture->sample_rate_ = config->sample_rate;
  capture->channels_ = config->channels;
  return capture;
}

AudioCapture::~AudioCapture() { stop(); }

// Works once per capture: the consumer is moved out and the slot emptied, so a second call gets
// the error instead of a moved-from object.
Result<SampleConsumer> AudioCapture::take_consumer() {
  if (!consumer_) return err("Ring buffer consumer already taken");
  SampleConsumer c = std::move(*consumer_);
  consumer_.reset();
  return c;
}

// May be called again, as the destructor does; the second time there is no stream left. Do not
// call it from a stream callback: destroying an ALSA stream joins the thread that runs the
// callback.
void AudioCapture::stop() {
  if (running_) running_->store(false, std::memory_order_release);
  stream_.reset();
}

}  // namespace songloft::transcription
