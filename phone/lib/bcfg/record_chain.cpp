/*
 * Walks the bytes from the start, one record per turn, and accepts a record only after its header
 * and value are known to fit in what is left. The header's type, and for selections its max, gives
 * the value's width, which gives the next header's position. Alongside, a stack of open levels and
 * a matching stack of label counts turn nested markers into a path for each record. A failed check
 * stores a reason and ends the walk, keeping the records found so far.
 */
#include "phone/lib/bcfg/record_chain.h"

#include <cstdio>
#include <map>

#include "phone/lib/bcfg/field_text.h"
#include "phone/lib/bcfg/le_bytes.h"
#include "phone/lib/text/cp1251.h"

namespace phone::bcfg {
namespace {

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

// Value width by type; nullopt with a reason when the header is not one
// this format can have.
std::optional<std::size_t> value_size(std::uint32_t type, std::int32_t max, std::string& why) {
  switch (type) {
    case kTypeFolder:
    case kTypeText:
    case kTypePassword:
      return kTextSize;
    case kTypeInt:
    case kTypeColor:
      return 4;
    case kTypePosition:
      return 8;
    case kTypeLevel:
      return 0;
    case kTypeSelect:
      // Checked before the cast below, since a negative max would turn into a huge size. With max
      // 3 the value is 4 bytes of index plus 3 * kItemSize.
      if (max < 1 || max > kMaxItems) {
        why = "selection with " + std::to_string(max) + " items (1.." + std::to_string(kMaxItems) + " expected)";
        return std::nullopt;
      }
      return 4 + static_cast<std::size_t>(max) * kItemSize;
    default:
      why = "unknown record type " + std::to_string(type);
      return std::nullopt;
  }
}

// Ordinals of labels seen so far in one open level (or at the top).
using LabelCounts = std::map<std::string, std::size_t>;

}  // namespace

ChainScan scan_chain(std::span<const std::uint8_t> bytes) {
  ChainScan scan;
  std::vector<PathStep> open_levels;
  // Holds one more entry than open_levels, so back() exists even with no level open.
  std::vector<LabelCounts> counts(1);  // counts.back() is the innermost level's

  scan.records.reserve(bytes.size() / kHeaderSize + 1);
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto where = [&] { return "record " + std::to_string(scan.records.size() + 1) + " at " + hex(at); };
    std::size_t left = bytes.size() - at;
    if (left < kHeaderSize) {
      scan.broken = ChainBreak{at, where() + ": " + std::to_string(left) + " bytes left, a record header needs " +
                                       std::to_string(kHeaderSize)};
      break;
    }
    Record r;
    r.index = scan.records.size();
    r.offset = at;
    r.type = read_u32(bytes, at);
    r.label_cp1251 = std::string(field_text(bytes.subspan(at + 4, kLabelSize)));
    r.label = cp1251_to_utf8(r.label_cp1251);
    r.min = read_i32(bytes, at + 36);
    r.max = read_i32(bytes, at + 40);
    std::string why;
    auto size = value_size(r.type, r.max, why);
    if (!size) {
      scan.broken = ChainBreak{at, where() + ": " + why};
      break;
    }
    // The header check above keeps this subtraction from wrapping below zero.
    if (*size > left - kHeaderSize) {
      scan.broken = ChainBreak{at, where() + ": its " + std::string(type_name(r.type)) + " value of " +
                                       std::to_string(*size) + " bytes runs past the end of the file (" +
                                       std::to_string(left - kHeaderSize) + " bytes left)"};
      break;
    }
    r.value_offset = at + kHeaderSize;
    r.value_size = *size;
    r.depth = open_levels.size();

    // Depth was taken before the pop, so a closing marker has the depth of the level's contents.
    // It gets no steps.
    if (r.is_level_close()) {
      if (!open_levels.empty()) {
        open_levels.pop_back();
        counts.pop_back();
      }
    } else {
      r.steps = open_levels;
      // Ordinals start at 1: the second "A" in the same level gets 2. Counting uses the raw label
      // bytes.
      r.steps.push_back(PathStep{r.label, ++counts.back()[r.label_cp1251]});
      if (r.is_level_open()) {
        open_levels.push_back(r.steps.back());
        counts.emplace_back();
      }
    }
    at = r.value_offset + r.value_size;
    scan.records.push_back(std::move(r));
  }
  return scan;
}

}  // namespace phone::bcfg
