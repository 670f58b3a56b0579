/*
 * Converts values between their stored bytes and text, choosing the form by record type. Reading
 * trusts the value to have the width the chain scan gave it. Writing parses the text, checks it
 * against the limits and builds a complete new value, which the caller copies into place. Failures
 * come back as messages meant to be shown, naming the offending part and the permitted range.
 */
#include "phone/lib/bcfg/value_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "phone/lib/bcfg/field_text.h"
#include "phone/lib/bcfg/le_bytes.h"
#include "phone/lib/text/cp1251.h"
#include "phone/lib/text/trim.h"

namespace phone::bcfg {
namespace {

// The whole trimmed text must be a number, so "12a" and "+5" are refused. Parsing in 64 bits lets
// a number too big for 32 bits reach the caller's limit check and get a message about limits; one
// too big for 64 bits counts as no number.
std::optional<std::int64_t> parse_int(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty parts are kept: "1,,2" gives three parts and "" gives one. The parts are views into the
// caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string range(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// Numbers of a position or colour, each within lo..hi.
Result<std::vector<std::int32_t>> parse_numbers(std::string_view text, const char* form,
                                                std::initializer_list<const char*> names, std::int64_t lo,
                                                std::int64_t hi) {
  auto parts = split(text, ',');
  // This also keeps the name iterator below in step with the parts, since both have the same
  // count.
  if (parts.size() != names.size()) return Error{"expected " + std::string(form) + ", got \"" + std::string(text) + "\""};
  std::vector<std::int32_t> out;
  auto name = names.begin();
  for (auto part : parts) {
    auto v = parse_int(part);
    if (!v) return Error{std::string(*name) + " \"" + std::string(trim(part)) + "\" is not a whole number"};
    if (*v < lo || *v > hi) {
      return Error{std::string(*name) + " " + std::to_string(*v) + " is outside the limits " + range(lo, hi)};
    }
    // Callers pass limits that fit in 32 bits, so the cast loses nothing after the check above.
    out.push_back(static_cast<std::int32_t>(*v));
    ++name;
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_text(const Record& r, std::string_view text) {
  auto bytes = to_cp1251_exact(text);
  if (!bytes) return Error{bytes.error()};
  const std::int64_t len = static_cast<std::int64_t>(bytes->size());
  const std::string size = "text is " + std::to_string(len) + " bytes in Windows-1251";
  // Limits count Windows-1251 bytes, not UTF-8 ones: a Cyrillic letter counts as 1 although it
  // takes 2 bytes in `text`.
  if (len < r.min) return Error{size + ", at least " + std::to_string(r.min) + " needed"};
  if (len > r.max) return Error{size + ", at most " + std::to_string(r.max) + " allowed"};
  // The record's own max may exceed the field, so the field's size is checked too, less one byte
  // for the NUL.
  if (len > static_cast<std::int64_t>(kTextSize) - 1) {
    return Error{size + ", at most " + std::to_string(kTextSize - 1) + " fit with the terminator"};
  }
  // An empty folder path is refused even when min is 0.
  if (r.type == kTypeFolder && (bytes->empty() || bytes->back() != '\\')) {
    return Error{"a folder path must end in a backslash"};
  }
  // Starting from zeros wipes the tail of a longer old text and supplies the terminator.
  std::vector<std::uint8_t> out(kTextSize, 0);
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

Result<std::vector<std::uint8_t>> encode_select(const Record& r, std::span<const std::uint8_t> current,
                                                std::string_view text) {
  // A number is taken as an index first, so an item whose text is "10" cannot be chosen by typing
  // 10.
  std::optional<std::int64_t> index = parse_int(text);
  if (!index) {
    auto wanted = to_cp1251_exact(text);
    auto items = item_texts(r, current);
    // Texts are compared as Windows-1251 bytes, and the first of equal items wins. If the text has
    // no exact Windows-1251 form, the loop does not run and the item list is reported.
    for (std::size_t i = 0; wanted && !index && i < items.size(); ++i) {
      if (field_text(current.subspan(4 + i * kItemSize, kItemSize)) == *wanted) index = static_cast<std::int64_t>(i);
    }
    if (!index) {
      std::string list;
      for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " \"" + items[i] + "\"";
      return Error{"\"" + std::string(text) + "\" is neither an index nor an item; the items are " + list};
    }
  }
  // For a selection max is the item count, so max 3 allows indexes 0..2.
  if (*index < 0 || *index >= r.max) {
    return Error{"index " + std::to_string(*index) + " is outside the limits " + range(0, r.max - 1)};
  }
  // The items sit in the same value after the index, so the present bytes are copied and only the
  // first four change.
  std::vector<std::uint8_t> out(current.begin(), current.end());
  write_i32(out, 0, static_cast<std::int32_t>(*index));
  return out;
}

}  // namespace

// The value must have its type's full width, because the fixed offsets here are read without a
// length check. Levels and unknown types give an empty text.
std::string format_value(const Record& r, std::span<const std::uint8_t> value) {
  switch (r.type) {
    case kTypeFolder:
    case kTypeText:
    case kTypePassword:
      return cp1251_to_utf8(field_text(value));
    case kTypeInt:
    case kTypeSelect:
      return std::to_string(read_i32(value, 0));
    case kTypePosition:
      return std::to_string(read_i32(value, 0)) + "," + std::to_string(read_i32(value, 4));
    case kTypeColor:
      return std::to_string(value[0]) + "," + std::to_string(value[1]) + "," + std::to_string(value[2]) + "," +
             std::to_string(value[3]);
    default:
      return {};
  }
}

std::vector<std::string> item_texts(const Record& r, std::span<const std::uint8_t> value) {
  std::vector<std::string> items;
  if (r.type != kTypeSelect) return items;
  // Items start after the 4-byte index; a remainder shorter than one item is ignored.
  for (std::size_t at = 4; at + kItemSize <= value.size(); at += kItemSize) {
    items.push_back(cp1251_to_utf8(field_text(value.subspan(at, kItemSize))));
  }
  return items;
}

Result<std::vector<std::uint8_t>> encode_value(const Record& r, std::span<const std::uint8_t> current,
                                               std::string_view text) {
  switch (r.type) {
    case kTypeFolder:
    case kTypeText:
    case kTypePassword:
      return encode_text(r, text);
    case kTypeInt: {
      auto v = parse_int(text);
      if (!v) return Error{"\"" + std::string(text) + "\" is not a whole number"};
      if (*v < r.min || *v > r.max) {
        return Error{std::to_string(*v) + " is outside the limits " + range(r.min, r.max)};
      }
      std::vector<std::uint8_t> out(4);
      write_i32(out, 0, static_cast<std::int32_t>(*v));
      return out;
    }
    case kTypeSelect:
      return encode_select(r, current, text);
    case kTypePosition: {
      // The record has one pair of limits, and both coordinates are held to it.
      auto xy = parse_numbers(text, "x,y", {"x", "y"}, r.min, r.max);
      if (!xy) return Error{xy.error()};
      std::vector<std::uint8_t> out(8);
      write_i32(out, 0, (*xy)[0]);
      write_i32(out, 4, (*xy)[1]);
      return out;
    }
    case kTypeColor: {
      // Channels are stored as single bytes, so the limits are 0..255 and the record's own min and
      // max play no part.
      auto rgba = parse_numbers(text, "r,g,b,a", {"red", "green", "blue", "alpha"}, 0, 255);
      if (!rgba) return Error{rgba.error()};
      std::vector<std::uint8_t> out;
      for (auto c : *rgba) out.push_back(static_cast<std::uint8_t>(c));
      return out;
    }
    default:
      return Error{"a " + std::string(type_name(r.type)) + " record has no value to set"};
  }
}

}  // namespace phone::bcfg
