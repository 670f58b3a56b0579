// Windows-1251, the 8-bit text of the programs. One table serves every place
// in the phone that converts: wide strings, the event log, paths, files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace phone {

char16_t cp1251_to_u16(std::uint8_t byte);
std::optional<std::uint8_t> u16_to_cp1251(char16_t ch);

std::u16string cp1251_to_u16(std::string_view text);
std::string cp1251_to_utf8(std::string_view text);
std::string u16_to_utf8(std::u16string_view text);
std::u16string utf8_to_u16(std::string_view text);
// Characters without a Windows-1251 form become '?'.
std::string utf8_to_cp1251(std::string_view text);
std::string u16_to_cp1251(std::u16string_view text);

// Folds letters to upper case, ASCII and Cyrillic alike (for path lookups).
std::uint8_t cp1251_fold(std::uint8_t byte);

}  // namespace phone
