/*
 * Expands a printf-like format string into UTF-16. format_guest walks the 8-bit format once,
 * copying literal runs and parsing each conversion's flags, width and precision before it takes
 * the value, so a star's argument is consumed ahead of the value it applies to. Numbers pass
 * through number_text and pad_to, 8-bit strings are converted straight into the output, and 16-bit
 * strings are read through GuestTexts. Arguments come from one VarArgs in order, so each
 * conversion must take exactly the words it stands for or the later ones shift.
 */
#include "phone/firmware/guest_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "phone/lib/text/cp1251.h"
#include "phone/firmware/wide_text.h"

namespace phone {

namespace {
// Counted in UTF-16 units. The main loop tests it only between pieces, so one piece may pass it
// and the resize at the end cuts the excess.
constexpr std::size_t kMaxOutput = 65536;

// 8-bit text appended as UTF-16, in one step.
void append_cp1251(std::u16string& out, std::string_view text) {
  // Each byte becomes exactly one unit, so a single resize gives the final length and the pointer
  // stays valid while it is filled.
  const std::size_t at = out.size();
  out.resize(at + text.size());
  char16_t* p = out.data() + at;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    *p++ = byte < 0x80 ? static_cast<char16_t>(byte) : cp1251_to_u16(byte);
  }
}

void pad_to(std::u16string& out, std::u16string_view piece, int width, bool left, char16_t fill) {
  // The width can come from the guest, so the padding for one piece is bounded here. A negative
  // width pads nothing.
  if (width > 4096) width = 4096;
  const std::size_t padding = static_cast<int>(piece.size()) < width ? static_cast<std::size_t>(width) - piece.size() : 0;
  if (!left) out.append(padding, fill);
  out += piece;
  if (left) out.append(padding, u' ');
}

// A number as the C library's conversions write it ("%d", "%+d", "% d",
// "%u", "%x", "%X", "%08x"), as UTF-16: its characters are all ASCII.
std::u16string_view number_text(char16_t (&out)[40], std::uint32_t word, char conv, bool plus, bool space) {
  char digits[40];
  char* p = digits;
  std::to_chars_result r{};
  switch (conv) {
    case 'd':
    case 'i': {
      // The same 32 bits read as signed: 0xffffffff prints as -1 here and as 4294967295 under %u.
      const auto v = static_cast<std::int32_t>(word);
      if (v >= 0 && plus) *p++ = '+';
      else if (v >= 0 && space) *p++ = ' ';
      r = std::to_chars(p, digits + sizeof digits, v);
      break;
    }
    case 'u': r = std::to_chars(p, digits + sizeof digits, word); break;
    default: {  // x, X, p
      char hex[16];
      auto h = std::to_chars(hex, hex + sizeof hex, word, 16);
      const std::size_t n = static_cast<std::size_t>(h.ptr - hex);
      // Only %p is filled up to eight digits: 0x1a2b has four, so four zeros go first and give
      // 00001a2b.
      for (std::size_t k = n; conv == 'p' && k < 8; ++k) *p++ = '0';
      for (std::size_t k = 0; k < n; ++k) *p++ = conv == 'X' && hex[k] >= 'a' ? static_cast<char>(hex[k] - 'a' + 'A') : hex[k];
      r.ptr = p;
      break;
    }
  }
  const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<char16_t>(digits[k]);
  // The view points into the caller's buffer and lasts only as long as that buffer.
  return {out, n};
}
}  // namespace

std::u16string format_guest(GuestTexts& texts, std::string_view fmt, VarArgs& args) {
  std::u16string out;
  out.reserve(fmt.size() + 32);
  const GuestMemory& mem = args.memory();
  for (std::size_t i = 0; i < fmt.size() && out.size() < kMaxOutput; ++i) {
    if (fmt[i] != '%') {
      // A literal run ends at the next percent sign or at the end of the format. In "ab%d" end is
      // 2, i becomes 1, and the loop's own increment then lands on the percent sign.
      const std::size_t end = std::min(fmt.find('%', i), fmt.size());
      append_cp1251(out, fmt.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (++i >= fmt.size()) break;
    bool left = false, zero = false, plus = false, space = false;
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-') left = true;
      else if (fmt[i] == '0') zero = true;
      else if (fmt[i] == '+') plus = true;
      else if (fmt[i] == ' ') space = true;
      else break;
    }
    // A precision of -1 means none was given. A bare dot sets it to 0, so "%.s" inserts nothing.
    int width = 0, prec = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      width = static_cast<std::int32_t>(args.word());
      ++i;
    }
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        prec = static_cast<std::int32_t>(args.word());
        ++i;
      }
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h')) ++i;
    if (i >= fmt.size()) break;
    char conv = fmt[i];
    // Left alignment overrides the zero flag, since zeros after a number would change its value.
    char16_t fill = zero && !left ? u'0' : u' ';
    char16_t digits[40];
    switch (conv) {
      case '%': out += u'%'; break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'p': pad_to(out, number_text(digits, args.word(), conv, plus, space), width, left, fill); break;
      case 'c': {
        const char16_t ch = cp1251_to_u16(static_cast<std::uint8_t>(args.word()));
        pad_to(out, std::u16string_view(&ch, 1), width, left, u' ');
        break;
      }
      case 's':
      case 't': {
        std::uint32_t addr = args.word();
        std::string_view text = "(null)";
        // A null address prints a marker instead of reading guest memory. The precision cuts the
        // marker too: "%.3s" gives "(nu".
        if (addr) {
          const std::uint32_t length = mem.text_length(addr);
          text = {reinterpret_cast<const char*>(mem.view(addr, length).data()), length};
        }
        if (prec >= 0 && static_cast<std::size_t>(prec) < text.size()) text = text.substr(0, static_cast<std::size_t>(prec));
        // Padding is counted in bytes, which equals the UTF-16 units appended. The limit of 4096
        // must match the one in pad_to.
        const std::size_t padding =
            static_cast<int>(text.size()) < std::min(width, 4096) ? static_cast<std::size_t>(std::min(width, 4096)) - text.size() : 0;
        if (!left) out.append(padding, u' ');
        append_cp1251(out, text);
        if (left) out.append(padding, u' ');
        break;
      }
      case 'w': {
        std::uint32_t addr = args.word();
        pad_to(out, addr ? texts.read_wide(addr) : std::u16string(u"(null)"), width, left, u' ');
        break;
      }
      // An unknown conversion is echoed without its flags or width, and takes no argument word for
      // its value.
      default:
        out += u'%';
        out += cp1251_to_u16(static_cast<std::uint8_t>(conv));
        break;
    }
  }
  if (out.size() > kMaxOutput) out.resize(kMaxOutput);
  return out;
}

}  // namespace phone
