/*
 * Translates key names and decimal codes into key codes, and lists the names for messages. Both
 * functions read the same table, so a name added there is accepted and listed at once.
 */
#include "tools/qmphone/key_names.h"

#include <charconv>

#include "platform/keys.h"

namespace qmphone {

namespace {

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<int> key_code(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] >= '0' && text[0] <= '9') {
    int code = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    // Trailing text such as "12x" leaves end short of the text's end, and a number too big for int
    // sets ec.
    if (ec != std::errc{} || end != text.data() + text.size() || code < 0 || code > keys::kMaxCode) return std::nullopt;
    return code;
  }
  for (const auto& k : keys::kNames)
    if (same_nocase(k.name, text)) return k.code;
  return std::nullopt;
}

std::string key_name_list() {
  std::string out;
  for (const auto& k : keys::kNames) {
    // The digits read better as a range.
    const std::string_view name = k.name;
    // Digits 1 to 8 are skipped, and digit-9 brings the range mark as its separator.
    if (name.starts_with("digit-") && name != "digit-0" && name != "digit-9") continue;
    if (!out.empty()) out += name == "digit-9" ? " … " : ", ";
    out += k.name;
  }
  return out;
}

}  // namespace qmphone
