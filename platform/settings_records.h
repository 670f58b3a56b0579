// The records of a settings file, as the agent's block holds them and the
// phone's settings editor and the settings tool read them: a 44-byte header
// (type, 32-byte label, min, max), then the value its type says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace settings_record {

// Record types.
inline constexpr std::uint32_t kFolder = 2;    // 128-byte text, a folder path ending in '\'
inline constexpr std::uint32_t kInt = 3;       // one 32-bit integer
inline constexpr std::uint32_t kText = 4;      // 128-byte text
inline constexpr std::uint32_t kSelect = 5;    // 32-bit index + `max` item texts of 32 bytes
inline constexpr std::uint32_t kPassword = 6;  // 128-byte text, shown masked
inline constexpr std::uint32_t kPosition = 7;  // x, y
inline constexpr std::uint32_t kColor = 8;     // r, g, b, a
inline constexpr std::uint32_t kLevel = 9;     // opens (min 2) or closes (min 0) a level; no value

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::size_t kLabelSize = 32;
inline constexpr std::size_t kTextSize = 128;
inline constexpr std::size_t kItemSize = 32;

// `min` of a level marker that opens a level.
inline constexpr std::int32_t kLevelOpens = 2;

// The agent's block, which its settings file matches byte for byte.
inline constexpr std::size_t kAgentBlockSize = 3480;

}  // namespace settings_record
