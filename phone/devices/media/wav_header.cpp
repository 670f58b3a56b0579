/*
 * Walks the chunks of a RIFF/WAVE file through a caller-supplied reader until it reaches the
 * samples, and returns either a checked format or the reason for refusal. The format chunk has to
 * come before the data chunk, because the data chunk ends the walk and completes the format with
 * the position and size of the samples. The samples themselves are not read. The overload for a
 * file in memory wraps it in a reader and runs the same walk.
 */
#include "phone/devices/media/wav_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace phone::media {

namespace {

// Files with more chunks than this before the samples are not sounds.
constexpr int kMaxChunks = 64;
constexpr std::uint16_t kFormatPcm = 1;

// Low byte first: the bytes 0x44 0xAC give 0xAC44, which is 44100.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

WavCheck refuse(std::string why) { return {std::nullopt, std::move(why)}; }

// Bytes outside printable ASCII become question marks, so a damaged tag cannot put control
// characters into the error text.
std::string tag_text(const std::uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// A partial read counts as a failure, so the callers do not parse a half-filled buffer.
bool read_exact(const ByteReader& read, std::uint64_t offset, std::span<std::uint8_t> out) {
  return read(offset, out) == out.size();
}

// Returns the complaint, or nothing when the fields are usable and agree with one another.
std::optional<std::string> check_format(const WavFormat& f) {
  if (f.channels == 0 || f.channels > 8) return "it has " + std::to_string(f.channels) + " channels";
  if (f.sample_rate == 0) return std::string("its sample rate is 0");
  switch (f.bits_per_sample) {
    case 8: case 16: case 24: case 32: break;
    default: return "it has " + std::to_string(f.bits_per_sample) + " bits per sample";
  }
  // One block holds a sample for each channel: 16-bit stereo needs 2 * 2 = 4 bytes. At 44100 Hz
  // the byte rate must then be 176400; that product is taken in 64 bits so that it cannot wrap.
  if (f.block_align != f.channels * (f.bits_per_sample / 8)) return std::string("its block size does not fit its format");
  if (f.byte_rate != std::uint64_t{f.sample_rate} * f.block_align) return std::string("its byte rate does not fit its format");
  return std::nullopt;
}

}  // namespace

WavCheck read_wav_header(const ByteReader& read, std::uint64_t file_size) {
  std::array<std::uint8_t, 12> riff{};
  if (file_size < riff.size() || !read_exact(read, 0, riff)) return refuse("it is too short for a RIFF header");
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return refuse("it is not a RIFF/WAVE file");
  // The stored size leaves out the 8 bytes of the tag and the size field itself. Bytes after this
  // end are ignored, and it is the limit for the chunks below.
  const std::uint64_t riff_end = 8 + std::uint64_t{le32(riff.data() + 4)};
  if (riff_end > file_size) return refuse("it is truncated: the RIFF header promises " + std::to_string(riff_end) +
                                          " bytes, the file has " + std::to_string(file_size));

  std::optional<WavFormat> format;
  std::uint64_t offset = riff.size();
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    std::array<std::uint8_t, 8> head{};
    // Running out of chunks is reported by what is still missing, which depends on whether a
    // format was already seen.
    if (offset + head.size() > riff_end || !read_exact(read, offset, head))
      return refuse(format ? "it has no data chunk" : "it has no format chunk");
    const std::uint32_t size = le32(head.data() + 4);
    // The next chunk starts after the body plus a pad byte when its size is odd: a body at 20 with
    // 5 bytes puts the next header at 26.
    const std::uint64_t body = offset + head.size();
    // The sum is 64-bit, so a size near the 32-bit limit is caught here instead of wrapping to a
    // small offset.
    if (body + size > riff_end) return refuse("its \"" + tag_text(head.data()) + "\" chunk runs past the end of the file");

    if (std::memcmp(head.data(), "fmt ", 4) == 0) {
      if (format) return refuse("it has two format chunks");
      std::array<std::uint8_t, 16> fmt{};
      // A longer format chunk is accepted; its first 16 bytes are used and the rest is skipped.
      if (size < fmt.size() || !read_exact(read, body, fmt)) return refuse("its format chunk is too short");
      if (std::uint16_t tag = le16(fmt.data()); tag != kFormatPcm)
        return refuse("its samples are not PCM (format " + std::to_string(tag) + ")");
      WavFormat f;
      f.channels = le16(fmt.data() + 2);
      f.sample_rate = le32(fmt.data() + 4);
      f.byte_rate = le32(fmt.data() + 8);
      f.block_align = le16(fmt.data() + 12);
      f.bits_per_sample = le16(fmt.data() + 14);
      if (auto bad = check_format(f)) return refuse(*bad);
      format = f;
    } else if (std::memcmp(head.data(), "data", 4) == 0) {
      if (!format) return refuse("its data chunk comes before the format chunk");
      format->data_offset = body;
      format->data_bytes = size;
      return {format, {}};
    }
    // Chunks are padded to an even length.
    offset = body + size + (size & 1u);
  }
  return refuse("it has too many chunks before its samples");
}

WavCheck read_wav_header(std::span<const std::uint8_t> file) {
  ByteReader from_memory = [file](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
    // Also keeps the subtraction below from wrapping when the offset lies past the end.
    if (offset >= file.size()) return 0;
    std::size_t n = std::min<std::size_t>(out.size(), file.size() - offset);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return n;
  };
  return read_wav_header(from_memory, file.size());
}

}  // namespace phone::media
