/*
 * Converts between Windows-1251, UTF-16 and UTF-8. UTF-16 is the middle form: utf8_to_cp1251()
 * first makes UTF-16 and then narrows it, and both directions of the single-character conversion
 * use kHigh. ASCII and the main Cyrillic block are computed, so the table serves only bytes 0x80
 * to 0xBF. The functions share no changing state.
 */
#include "phone/lib/text/cp1251.h"

#include <array>

namespace phone {
namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order. 0x98 is unassigned.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Picks the shortest form that holds the code point. U+0416 takes two bytes: 0x416 >> 6 is 0x10,
// giving 0xD0, and the low six bits 0x16 give 0x96.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char16_t cp1251_to_u16(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return static_cast<char16_t>(0x0410 + (byte - 0xC0));
  return kHigh[byte - 0x80];
}

// Undoes cp1251_to_u16(): the two computed ranges come first, then a search of kHigh, whose index
// plus 0x80 is the byte. U+20AC is found at index 8 and gives 0x88.
std::optional<std::uint8_t> u16_to_cp1251(char16_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  if (ch >= 0x0410 && ch <= 0x044F) return static_cast<std::uint8_t>(0xC0 + (ch - 0x0410));
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == ch) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::u16string cp1251_to_u16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = cp1251_to_u16(static_cast<std::uint8_t>(text[i]));
  return out;
}

std::string cp1251_to_utf8(std::string_view text) {
  std::string out;
  // Cyrillic letters need two bytes each; signs such as U+20AC need three, so the string may still
  // grow past this.
  out.reserve(text.size() * 2);
  for (char c : text) append_utf8(out, cp1251_to_u16(static_cast<std::uint8_t>(c)));
  return out;
}

std::string u16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half of a surrogate pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
      // 0x200, which is U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::u16string utf8_to_u16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t len;
    if (b < 0x80) { cp = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
    else { out += u'?'; ++i; continue; }
    // A sequence cut off by the end of the text becomes one '?' and ends the conversion, so its
    // remaining bytes add nothing.
    if (i + len > text.size()) { out += u'?'; break; }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead byte is dropped, so the byte that broke the sequence is read again as a
    // possible start: 0xD0 followed by 'A' gives "?A".
    if (!ok) { out += u'?'; ++i; continue; }
    i += len;
    if (cp >= 0x10000) {
      // Taking off 0x10000 leaves twenty bits to split: U+1F600 becomes 0xF600, whose upper ten
      // bits 0x3D and lower ten 0x200 give 0xD83D 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string u16_to_cp1251(std::u16string_view text) {
  // One byte comes out per UTF-16 unit, so a surrogate pair ends up as two '?'.
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch < 0x80) {
      out[i] = static_cast<char>(ch);
      continue;
    }
    auto b = u16_to_cp1251(ch);
    out[i] = static_cast<char>(b ? *b : '?');
  }
  return out;
}

std::string utf8_to_cp1251(std::string_view text) { return u16_to_cp1251(utf8_to_u16(text)); }

std::uint8_t cp1251_fold(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 0x20;
  if (byte >= 0xE0) return byte - 0x20;  // а..я -> А..Я
  if (byte == 0xB8) return 0xA8;         // ё -> Ё
  return byte;
}

}  // namespace phone
