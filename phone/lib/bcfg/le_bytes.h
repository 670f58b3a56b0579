// 32-bit little-endian fields of a settings file, independent of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace phone::bcfg {

// The caller must ensure that four bytes exist from `at`, as span indexing is unchecked. Each byte
// is widened to unsigned before its shift, so a high top byte cannot reach a sign bit.
inline std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int32_t>(read_u32(bytes, at));
}

// Going through unsigned keeps the bit pattern: -2 is stored as FE FF FF FF.
inline void write_i32(std::span<std::uint8_t> bytes, std::size_t at, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace phone::bcfg
