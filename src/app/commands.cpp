/*
 * Finds speech model files on disk and lists the audio input devices. The two model lookups build
 * candidate paths from the configuration and the per-user directories, then test them in order of
 * preference. A missing speech model becomes an error text written for the user, while a missing
 * voice-activity model is just an empty result.
 */
#include "app/commands.h"

#include <system_error>

#include "app/build_info.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

// An unreadable path (permissions, broken symlink) is treated as absent.
bool exists_on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a string shorter
  // than the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string client_platform() { return std::string(build::os) + "-" + build::arch; }

Result<std::vector<AudioDeviceInfo>> list_audio_devices(AudioDeviceSource& source) {
  const auto default_name = source.default_input_name();
  auto names = source.input_device_names();
  if (!names) return err("Failed to enumerate audio devices: " + names.error());

  std::vector<AudioDeviceInfo> devices;
  devices.reserve(names->size());
  for (const auto& entry : *names) {
    std::string name = entry.value_or("Unknown Device");
    // The default is matched by the name after the fallback, so an unnamed device is compared as
    // "Unknown Device". Without a default name, no entry is marked.
    const bool is_default = default_name && *default_name == name;
    devices.push_back(AudioDeviceInfo{name, name, is_default});
  }
  return devices;
}

Result<std::vector<AudioDeviceInfo>> list_audio_devices() {
  AlsaDeviceSource alsa;
  return list_audio_devices(alsa);
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates) {
  for (const auto& p : candidates) {
    if (exists_on_disk(p)) return p;
  }
  return std::nullopt;
}

Result<fs::path> resolve_model_path(const AppPaths& app, const WhisperConfigDto& config) {
  // An explicit path is final: if it is missing the call fails rather than quietly loading another
  // model.
  if (config.model_path) {
    fs::path given(*config.model_path);
    if (exists_on_disk(given)) return given;
    return err("Provided model path does not exist: " + *config.model_path);
  }

  const std::string size = config.model_size_or_default();
  if (!app.data) return err("Cannot resolve app data dir: " + app.data.error());
  const fs::path dir = *app.data / "models";

  const fs::path first = dir / ("ggml-" + size + ".bin");
  if (exists_on_disk(first)) return first;

  // Swaps between the English-only and multilingual name. "base.en" loses its last three
  // characters and gives "ggml-base.bin"; "base" gives "ggml-base.en.bin".
  const std::string alternative = ends_with(size, ".en") ? "ggml-" + size.substr(0, size.size() - 3) + ".bin"
                                                         : "ggml-" + size + ".en.bin";
  const fs::path second = dir / alternative;
  if (exists_on_disk(second)) return second;

  std::string available;
  std::error_code ec;
  // Both the constructor and increment report through ec instead of throwing. A missing directory
  // therefore skips the loop, leaves the list empty and ends in the last error below.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!starts_with(name, "ggml-") || !ends_with(name, ".bin")) continue;
    if (!available.empty()) available += ", ";
    available += name;
  }
  if (!available.empty()) {
    return err("Model file not found: " + first.string() + " (also tried " + second.string() +
               "). Available models: " + available +
               ". Please download the correct model via Settings \u2192 Recording & Audio.");
  }
  return err("No whisper models found in " + dir.string() +
             ". Please download a model via Settings \u2192 Recording & Audio.");
}

std::optional<fs::path> resolve_silero_model_path(const AppPaths& app, const WhisperConfigDto& config) {
  std::vector<fs::path> candidates;
  // Unlike the speech model path, a configured path that does not exist falls through to the next
  // candidate.
  if (config.silero_model_path) candidates.emplace_back(*config.silero_model_path);
  if (app.data) candidates.push_back(*app.data / "models" / silero_model_file_name);
  if (app.resources) candidates.push_back(*app.resources / "models" / silero_model_file_name);
  return first_existing(candidates);
}

}  // namespace songloft
