/*
 * Synthesises the message sound as 16-bit samples, wraps samples in a 44-byte WAVE header and
 * writes bytes to disk. The three steps are separate calls, and the caller must pass wav_bytes the
 * rate the samples were made at, or the pitch and length change.
 */
#include "wav_writer.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace make_assets {
namespace {

// Low byte first, as WAVE requires on every host; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The array type accepts exactly four letters plus the terminator, which is not copied, so a
// literal of another length doesn't compile.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::int16_t> message_tone() {
  struct Note {
    double start_s, length_s, hz;
  };
  // A sixth apart, the higher one last, like a doorbell.
  constexpr Note kNotes[] = {{0.0, 0.17, 1046.5}, {0.17, 0.23, 1318.5}};
  constexpr double kSeconds = 0.4;
  constexpr double kAttack = 0.005;
  // 0.4 s at 8000 samples a second gives 3200 samples.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kSeconds * kSampleRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double v = 0;
    for (const Note& n : kNotes) {
      const double local = t - n.start_s;
      // The end is exclusive, so at 0.17 s only the second note sounds. With at most one note at a
      // time v stays within -1 to 1, and the scaled sample can't overflow.
      if (local < 0 || local >= n.length_s) continue;
      // The ramp lasts 40 samples; starting at full level would click.
      const double rise = std::min(1.0, local / kAttack);
      const double fall = std::min(1.0, (n.length_s - local) / kAttack);  // no click at the end
      const double decay = std::exp(-local * 9.0);
      v += std::sin(2 * std::numbers::pi * n.hz * local) * rise * fall * decay;
    }
    // Peaks stay below 0.6 * 32767, about 19660.
    samples[i] = static_cast<std::int16_t>(std::lround(v * 0.6 * 32767));
  }
  return samples;
}

std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, int sample_rate) {
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // Counts everything after this field: the 44 header bytes less the first 8, plus the data. 3200
  // samples give 6400 data bytes and 6436 here.
  put32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, 16);  // size of the format chunk
  put16(out, 1);   // PCM
  put16(out, 1);   // mono
  put32(out, static_cast<std::uint32_t>(sample_rate));
  put32(out, static_cast<std::uint32_t>(sample_rate) * 2);  // bytes per second
  put16(out, 2);                                          // bytes per frame
  put16(out, 16);                                         // bits per sample
  put_tag(out, "data");
  put32(out, data_bytes);
  // The cast to unsigned keeps the bit pattern, so -1 is stored as FF FF.
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Replaces an existing file. If it can't be opened the stream is already failed, write does
// nothing and the result is false.
bool write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace make_assets
