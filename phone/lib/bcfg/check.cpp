/*
 * Collects problems instead of stopping at the first: the size is compared, the chain is scanned,
 * and each record found is held against its own limits according to its type. A wrong size does
 * not prevent the scan, and a broken chain still has the records that were read from it checked.
 * The break is reported last.
 */
#include "phone/lib/bcfg/check.h"

#include <optional>

#include "phone/lib/bcfg/field_text.h"
#include "phone/lib/bcfg/le_bytes.h"
#include "phone/lib/bcfg/record_chain.h"

namespace phone::bcfg {
namespace {

std::string outside(const std::string& what, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return what + " " + std::to_string(v) + " is outside the limits " + std::to_string(lo) + ".." + std::to_string(hi);
}

// An empty text is a value not yet filled in (the agent ships with an empty
// e-mail and password), so the lower length limit applies only to a set text.
std::optional<std::string> text_problem(const Record& r, std::span<const std::uint8_t> value) {
  // Must come first: without a terminator field_text would return the whole field and its length
  // would mean nothing.
  if (!has_terminator(value)) return "text value has no terminator within its " + std::to_string(kTextSize) + " bytes";
  auto text = field_text(value);
  auto len = static_cast<std::int64_t>(text.size());
  // Lengths are in bytes of the stored text.
  if (len > r.max || (len > 0 && len < r.min)) {
    return "text length " + std::to_string(len) + " is outside the limits " + std::to_string(r.min) + ".." +
           std::to_string(r.max);
  }
  // The length test also guards back(), which must not be called on an empty text.
  if (r.type == kTypeFolder && len > 0 && text.back() != '\\') return std::string("folder path does not end in a backslash");
  return std::nullopt;
}

std::optional<std::string> value_problem(const Record& r, std::span<const std::uint8_t> value) {
  switch (r.type) {
    case kTypeFolder:
    case kTypeText:
    case kTypePassword:
      return text_problem(r, value);
    case kTypeInt: {
      auto v = read_i32(value, 0);
      if (v < r.min || v > r.max) return outside("value", v, r.min, r.max);
      return std::nullopt;
    }
    case kTypeSelect: {
      auto v = read_i32(value, 0);
      // For a selection max is the number of items, so with max 3 the valid values are 0 to 2; min
      // plays no part.
      if (v < 0 || v >= r.max) return outside("selection", v, 0, r.max - 1);
      return std::nullopt;
    }
    case kTypePosition: {
      for (int i = 0; i < 2; ++i) {
        // A position is two integers, x at byte 0 and y at byte 4, sharing one pair of limits. The
        // first one outside is reported, so a bad x hides a bad y.
        auto v = read_i32(value, 4 * static_cast<std::size_t>(i));
        if (v < r.min || v > r.max) return outside(i == 0 ? "x" : "y", v, r.min, r.max);
      }
      return std::nullopt;
    }
    default:  // colours use their full byte range, level markers hold nothing
      return std::nullopt;
  }
}

}  // namespace

std::vector<Problem> check(std::span<const std::uint8_t> bytes, const CheckOptions& options) {
  std::vector<Problem> problems;
  if (options.expected_size && bytes.size() != *options.expected_size) {
    problems.push_back({0, "the file is " + std::to_string(bytes.size()) + " bytes, the settings block is " +
                               std::to_string(*options.expected_size) + " bytes"});
  }
  auto scan = scan_chain(bytes);
  for (const auto& r : scan.records) {
    // The subspan relies on scan_chain listing records whose values lie within the bytes.
    if (auto why = value_problem(r, bytes.subspan(r.value_offset, r.value_size))) {
      problems.push_back({r.offset, "record " + std::to_string(r.index + 1) + " \"" + r.path() + "\": " + *why});
    }
  }
  if (scan.broken) problems.push_back({scan.broken->offset, "broken record chain: " + scan.broken->reason});
  return problems;
}

}  // namespace phone::bcfg
