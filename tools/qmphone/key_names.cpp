#include "tools/qmphone/key_names.h"

#include <array>
#include <charconv>

namespace qmphone {

namespace {

struct KeyName {
  std::string_view name;
  int code;
};

// Codes as the firmware sends them in message 403. The soft keys and the
// red key are the ones the agent's windows and menu look at.
constexpr std::array kKeys{
    KeyName{"left-soft", 1},   KeyName{"right-soft", 4}, KeyName{"green", 11},
    KeyName{"red", 12},        KeyName{"enter", 26},     KeyName{"up", 59},
    KeyName{"down", 60},       KeyName{"left", 61},      KeyName{"right", 62},
    KeyName{"star", '*'},      KeyName{"hash", '#'},     KeyName{"digit-0", '0'},
    KeyName{"digit-1", '1'},   KeyName{"digit-2", '2'},  KeyName{"digit-3", '3'},
    KeyName{"digit-4", '4'},   KeyName{"digit-5", '5'},  KeyName{"digit-6", '6'},
    KeyName{"digit-7", '7'},   KeyName{"digit-8", '8'},  KeyName{"digit-9", '9'},
};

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
    if (ec != std::errc{} || end != text.data() + text.size() || code < 0 || code > 255) return std::nullopt;
    return code;
  }
  for (const auto& k : kKeys)
    if (same_nocase(k.name, text)) return k.code;
  return std::nullopt;
}

std::string key_name_list() {
  std::string out;
  for (const auto& k : kKeys) {
    // The digits read better as a range.
    if (k.name.starts_with("digit-") && k.name != "digit-0" && k.name != "digit-9") continue;
    if (!out.empty()) out += k.name == "digit-9" ? " … " : ", ";
    out += k.name;
  }
  return out;
}

}  // namespace qmphone
