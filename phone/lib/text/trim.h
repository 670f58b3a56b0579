// Blanks off both ends of a text: the one trim of the host code.
#pragma once

#include <string_view>

namespace phone {

// Space and tab, the blanks of header lines, cookie pairs and settings values.
inline constexpr std::string_view kBlanks = " \t";

constexpr std::string_view trim(std::string_view text, std::string_view blanks = kBlanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace phone
