// One record of a settings file as its header describes it. The record
// refers to its bytes by offset; the bytes stay with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phone::bcfg {

inline constexpr std::uint32_t kTypeFolder = 2;    // 128-byte text, a folder path ending in '\'
inline constexpr std::uint32_t kTypeInt = 3;       // 32-bit integer
inline constexpr std::uint32_t kTypeText = 4;      // 128-byte text
inline constexpr std::uint32_t kTypeSelect = 5;    // 32-bit index + `max` item texts of 32 bytes
inline constexpr std::uint32_t kTypePassword = 6;  // 128-byte text
inline constexpr std::uint32_t kTypePosition = 7;  // x, y
inline constexpr std::uint32_t kTypeColor = 8;     // r, g, b, a
inline constexpr std::uint32_t kTypeLevel = 9;     // level marker, no value

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::size_t kLabelSize = 32;
inline constexpr std::size_t kTextSize = 128;
inline constexpr std::size_t kItemSize = 32;
// More items than this is not a selection but a broken chain.
inline constexpr std::int32_t kMaxItems = 64;
// The agent's settings block, which its own file must match in length.
inline constexpr std::size_t kAgentBlockSize = 3480;

inline constexpr std::int32_t kLevelOpens = 2;  // `min` of a marker that opens a level

// One step of a record's label path: its label and, 1-based, which of the
// equal labels in its level it is.
struct PathStep {
  std::string label;  // UTF-8
  std::size_t ordinal = 1;
};

struct Record {
  std::size_t index = 0;   // position in the chain, 0-based
  std::size_t offset = 0;  // of the header in the file
  std::uint32_t type = 0;
  std::string label_cp1251;  // up to the terminator, at most 32 bytes
  std::string label;         // the same in UTF-8
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::size_t value_offset = 0;
  std::size_t value_size = 0;
  std::size_t depth = 0;  // levels open around the record
  // Enclosing levels, then the record itself. Empty for a closing marker.
  std::vector<PathStep> steps;

  bool is_level_open() const { return type == kTypeLevel && min == kLevelOpens; }
  bool is_level_close() const { return type == kTypeLevel && min != kLevelOpens; }
  bool is_text() const { return type == kTypeFolder || type == kTypeText || type == kTypePassword; }
  // Its value never shows in the clear (phone/lib/secrets).
  bool is_secret() const { return type == kTypePassword; }
  // "Level/Label#2": the path that addresses this record.
  std::string path() const;
};

const char* type_name(std::uint32_t type);

}  // namespace phone::bcfg
