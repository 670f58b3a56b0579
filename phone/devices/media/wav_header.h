// The header of a RIFF/WAVE file: what the sound player needs to know
// before it accepts a file (PCM format, where the samples are, how long
// they play). Every read is bounded by the file's size, so a short or
// hostile file gives an error text and never a read past its end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace phone::media {

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t block_align = 0;
  std::uint32_t byte_rate = 0;
  std::uint64_t data_offset = 0;  // first sample byte in the file
  std::uint32_t data_bytes = 0;

  std::uint64_t duration_ms() const { return byte_rate ? std::uint64_t{data_bytes} * 1000 / byte_rate : 0; }
};

struct WavCheck {
  std::optional<WavFormat> format;
  std::string error;  // why the file was refused, when format is empty
};

// Reads up to out.size() bytes at `offset`; the number of bytes read.
using ByteReader = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;

WavCheck read_wav_header(const ByteReader& read, std::uint64_t file_size);
WavCheck read_wav_header(std::span<const std::uint8_t> file);

}  // namespace phone::media
