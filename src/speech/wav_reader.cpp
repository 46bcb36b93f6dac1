/*
 * Turns the bytes of a WAV file into mono float samples at the rate the speech engine takes.
 * read_wav_to_pcm gathers the whole file in memory and passes it to decode_wav, which walks the
 * chunks, checks the format, converts the first channel of each frame and ends by calling
 * resample_linear. The calls share no state, and a file that cannot be read or understood comes
 * back as an error text. Header fields are checked before they serve as divisors, shift counts or
 * offsets, so new formats must pass through the same checks.
 */
#include "speech/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace songloft {

namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit. Callers must have checked that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

Err invalid(const std::string& why) { return err("Invalid WAV: " + why); }

}  // namespace

std::vector<float> resample_linear(const std::vector<float>& input, std::uint32_t rate) {
  if (rate == speech_sample_rate || input.empty()) return input;
  const double ratio = static_cast<double>(rate) / speech_sample_rate;
  // The ratio is input samples per output sample. At 48000 Hz it is 3, so 7 samples give ceil(7 /
  // 3) = 3 outputs, taken at positions 0, 3 and 6.
  const auto out_len = static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) / ratio));
  const std::size_t last = input.size() - 1;
  std::vector<float> out(out_len);
  for (std::size_t i = 0; i < out_len; ++i) {
    const double position = static_cast<double>(i) * ratio;
    std::size_t j = static_cast<std::size_t>(std::floor(position));
    const float fraction = static_cast<float>(position - static_cast<double>(j));
    if (j > last) j = last;
    // Raising the rate asks for positions past the last sample. From 8000 Hz, 3 samples give 6
    // outputs, the last at position 2.5; both neighbours are then sample 2, so its value is held.
    const std::size_t next = std::min(j + 1, last);
    out[i] = (1.0f - fraction) * input[j] + fraction * input[next];
  }
  return out;
}

Result<std::vector<float>> decode_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return invalid("no RIFF tag found");
  if (std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return invalid("not a WAVE file");

  Format fmt;
  bool have_fmt = false;
  std::size_t data_offset = 0;
  std::uint64_t data_len = 0;
  bool have_data = false;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* h = bytes.data() + pos;
    const std::uint32_t len = le32(h + 4);
    const std::size_t body = pos + 8;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      // The first test is on the length the chunk claims, the second on what the buffer holds; the
      // reads below need both.
      if (len < 16 || body + 16 > bytes.size()) return invalid("the fmt chunk is too short");
      const std::uint8_t* f = bytes.data() + body;
      fmt = Format{le16(f), le16(f + 2), le32(f + 4), le16(f + 12), le16(f + 14)};
      if (fmt.tag == format_extensible) {
        // The real format is the first two bytes of the sub-format GUID.
        if (len < 40 || body + 40 > bytes.size()) return invalid("the extensible fmt chunk is too short");
        fmt.tag = le16(f + 24);
      }
      have_fmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      data_offset = body;
      data_len = len;
      // The walk stops here, so a fmt chunk placed after the data is not seen and the file is
      // rejected below.
      have_data = true;
      break;  // the samples run to the end of the file
    }
    // A length that runs past the end of the buffer ends the loop.
    pos = body + len + (len & 1);  // chunks are padded to even lengths
  }
  if (!have_fmt) return invalid("no fmt chunk found");
  if (!have_data) return invalid("no data chunk found");
  if (fmt.channels == 0) return invalid("the file declares 0 channels");
  if (fmt.rate == 0) return invalid("the file declares a sample rate of 0");

  bool is_float;
  if (fmt.tag == format_pcm) {
    // Limiting the widths here also keeps the shift by bits - 1 further down within range.
    if (fmt.bits != 8 && fmt.bits != 16 && fmt.bits != 24 && fmt.bits != 32)
      return invalid(std::to_string(fmt.bits) + "-bit integer samples are not supported");
    is_float = false;
  } else if (fmt.tag == format_float) {
    if (fmt.bits != 32) return invalid(std::to_string(fmt.bits) + "-bit float samples are not supported");
    is_float = true;
  } else {
    return invalid("sample format " + std::to_string(fmt.tag) + " is not PCM or float");
  }
  // Bytes each sample occupies, which may exceed its valid bits: 24-bit stereo with a block
  // alignment of 8 gives 4. The check below also rejects 0, which would otherwise divide by zero
  // when samples are counted.
  const std::size_t container = fmt.block_align / fmt.channels;
  if (container * 8 < fmt.bits || container > 4)
    return invalid("block alignment " + std::to_string(fmt.block_align) + " does not fit " +
                   std::to_string(fmt.channels) + " channel(s) of " + std::to_string(fmt.bits) + " bits");

  // Cannot wrap: the loop found a full 8-byte chunk header, so data_offset is at most the buffer
  // size.
  const std::size_t available = bytes.size() - data_offset;
  // The header's length is a claim: writers that stream leave it at its
  // maximum, and a cut-off recording promises more than it holds. Only what
  // the file holds is read; a sample cut in half counts as silence.
  const std::uint64_t held = std::min<std::uint64_t>(data_len, available);
  // Rounded up so that a partial sample still counts. With 16-bit stereo, 10 bytes hold 5 samples,
  // and the loop yields 3 frames, the last having just its first channel.
  const std::uint64_t total_samples = (held + container - 1) / container;
  const std::size_t stride = container * fmt.channels;
  std::vector<float> mono;
  mono.reserve(static_cast<std::size_t>((total_samples + fmt.channels - 1) / fmt.channels));
  // For 16 bits this is 1/32768, so -32768 becomes -1.0 and 32767 lands just below 1.0.
  const float scale = 1.0f / static_cast<float>(std::uint64_t(1) << (fmt.bits - 1));
  for (std::uint64_t k = 0; k * fmt.channels < total_samples; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * stride;
    if (at + container > available) {
      mono.push_back(0.0f);  // cut in half by the end of the file
      continue;
    }
    const std::uint8_t* s = bytes.data() + data_offset + at;
    if (is_float) {
      float v;
      std::memcpy(&v, s, 4);
      mono.push_back(v);
    } else if (container == 1) {
      mono.push_back(static_cast<float>(static_cast<int>(s[0]) - 128) * scale);  // 8-bit WAV is unsigned
    } else {
      std::uint32_t u = 0;
      for (std::size_t b = 0; b < container; ++b) u |= std::uint32_t(s[b]) << (8 * b);
      const unsigned shift = 32 - static_cast<unsigned>(container * 8);
      // Moving the sample's sign bit up to bit 31 lets the arithmetic right shift copy it down:
      // 24-bit 0xFFFFFF becomes 0xFFFFFF00, then -1.
      std::int32_t v = static_cast<std::int32_t>(u << shift) >> shift;  // sign-extend
      v >>= static_cast<unsigned>(container * 8 - fmt.bits);             // left-justified valid bits
      mono.push_back(static_cast<float>(v) * scale);
    }
  }
  return resample_linear(mono, fmt.rate);
}

Result<std::vector<float>> read_wav_to_pcm(const std::filesystem::path& path) {
  // Reads errno at the moment it is called, so it must run before any other call can change errno.
  const auto failed = [] { return err("Cannot read WAV file: " + std::error_code(errno, std::generic_category()).message()); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The size is just a hint for reserving memory; the loop below reads until end of file whatever
  // fstat said.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Built before the close, which may overwrite errno.
      auto e = failed();
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return decode_wav(bytes);
}

}  // namespace songloft
