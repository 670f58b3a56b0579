// 16-bit PCM mono WAVE files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace make_assets {

inline constexpr int kSampleRate = 8000;

// The new-message sound: two short rising tones, 0.4 s.
std::vector<std::int16_t> message_tone();

// The RIFF/WAVE bytes of mono 16-bit samples at `sample_rate`.
std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples, int sample_rate);

bool write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace make_assets
