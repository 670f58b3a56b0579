// One record of a settings file as its header describes it. The record
// refers to its bytes by offset; the bytes stay with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings_records.h"

namespace phone::bcfg {

// The record layout is platform/settings_records.h; these are its names here.
inline constexpr std::uint32_t kTypeFolder = settings_record::kFolder;
inline constexpr std::uint32_t kTypeInt = settings_record::kInt;
inline constexpr std::uint32_t kTypeText = settings_record::kText;
inline constexpr std::uint32_t kTypeSelect = settings_record::kSelect;
inline constexpr std::uint32_t kTypePassword = settings_record::kPassword;
inline constexpr std::uint32_t kTypePosition = settings_record::kPosition;
inline constexpr std::uint32_t kTypeColor = settings_record::kColor;
inline constexpr std::uint32_t kTypeLevel = settings_record::kLevel;

inline constexpr std::size_t kHeaderSize = settings_record::kHeaderSize;
inline constexpr std::size_t kLabelSize = settings_record::kLabelSize;
inline constexpr std::size_t kTextSize = settings_record::kTextSize;
inline constexpr std::size_t kItemSize = settings_record::kItemSize;
// More items than this is not a selection but a broken chain.
inline constexpr std::int32_t kMaxItems = 64;
inline constexpr std::size_t kAgentBlockSize = settings_record::kAgentBlockSize;

inline constexpr std::int32_t kLevelOpens = settings_record::kLevelOpens;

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
