/*
 * Reads texts out of fixed fields and converts new ones for storing. The conversion decodes one
 * code point at a time and maps it to a single byte, and the first character that fails ends it
 * with an error instead of a partial text.
 */
#include "phone/lib/bcfg/field_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "phone/lib/text/cp1251.h"

namespace phone::bcfg {
namespace {

// Decodes one UTF-8 sequence at `at`, advancing it; nullopt for a malformed
// or overlong sequence, a surrogate or a value beyond U+10FFFF.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  // The caller must make sure that `at` is inside the text. On failure `at` stays where it was.
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t len;
  char32_t cp;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: D0 9F gives 0x10 from the lead, then 0x400 | 0x1F =
    // U+041F.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by sequence length, the smallest value that needs it: C0 80 decodes to 0, below 0x80,
  // and is refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
  at += len;
  return cp;
}

}  // namespace

std::string_view field_text(std::span<const std::uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin())};
}

bool has_terminator(std::span<const std::uint8_t> field) {
  return std::find(field.begin(), field.end(), std::uint8_t{0}) != field.end();
}

Result<std::string> to_cp1251_exact(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t start = at;
    auto cp = next_code_point(utf8, at);
    if (!cp) return Error{"not valid UTF-8 at byte " + std::to_string(start)};
    // field_text stops at the first NUL, so a stored one would cut the text short.
    if (*cp == 0) return Error{"a text cannot contain a NUL character"};
    std::optional<std::uint8_t> byte;
    // Larger code points must not reach the cast, which would drop their upper bits and could
    // match another character.
    if (*cp < 0x10000) byte = u16_to_cp1251(static_cast<char16_t>(*cp));
    if (!byte) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*cp));
      return Error{"the character " + std::string(utf8.substr(start, at - start)) + " (" + code +
                   ") has no Windows-1251 form"};
    }
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace phone::bcfg
