/*
 * Expands a printf-style format string from a guest program into UTF-16 text. Plain bytes are
 * decoded from Windows-1251 and copied; each conversion takes its values from VarArgs as 32-bit
 * words, strictly left to right, and text conversions follow such a word as a guest address. Apart
 * from "%%" and unknown letters, each result goes through pad_to, which widens it and appends it
 * to the output.
 */
#include "phone/guest_format.h"

#include <cstdio>

#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"

namespace phone {

namespace {
// Counted in UTF-16 units. The main loop stops once this is reached, but its last piece may
// overshoot, so the result is also cut at the end.
constexpr std::size_t kMaxOutput = 65536;

// Appends the piece, never cutting it when it is wider than the field. With width 5 and fill '0',
// "42" becomes "00042"; left-aligned it becomes "42" and three spaces, since trailing zeros would
// change the number.
void pad_to(std::u16string& out, std::u16string piece, int width, bool left, char16_t fill) {
  // The width comes from the guest's format or arguments, so this bounds the padding one
  // conversion can allocate.
  if (width > 4096) width = 4096;
  if (static_cast<int>(piece.size()) < width) {
    std::u16string padding(static_cast<std::size_t>(width) - piece.size(), fill);
    piece = left ? piece + std::u16string(padding.size(), u' ') : padding + piece;
  }
  out += piece;
}
}  // namespace

std::u16string format_guest(Phone& phone, std::string_view fmt, VarArgs& args) {
  std::u16string out;
  const GuestMemory& mem = args.memory();
  for (std::size_t i = 0; i < fmt.size() && out.size() < kMaxOutput; ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += cp1251_to_u16(static_cast<std::uint8_t>(c));
      continue;
    }
    if (++i >= fmt.size()) break;
    bool left = false, zero = false, plus = false, space = false;
    // Flags may come in any order and repeat. Taking '0' here keeps it out of the width: "%08x"
    // gives zero fill and width 8.
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-') left = true;
      else if (fmt[i] == '0') zero = true;
      else if (fmt[i] == '+') plus = true;
      else if (fmt[i] == ' ') space = true;
      else break;
    }
    // A precision of -1 means none was given, while a bare '.' means 0, so "%.s" prints nothing.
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
        // A '*' uses up an argument before the converted value does, so this read has to stay
        // ahead of the switch.
        prec = static_cast<std::int32_t>(args.word());
        ++i;
      }
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h')) ++i;
    if (i >= fmt.size()) break;
    char conv = fmt[i];
    char16_t fill = zero && !left ? u'0' : u' ';
    char buf[64];
    switch (conv) {
      case '%': out += u'%'; break;
      case 'd':
      case 'i': {
        auto v = static_cast<std::int32_t>(args.word());
        std::snprintf(buf, sizeof buf, plus ? "%+d" : space ? "% d" : "%d", v);
        pad_to(out, cp1251_to_u16(buf), width, left, fill);
        break;
      }
      case 'u': std::snprintf(buf, sizeof buf, "%u", args.word()); pad_to(out, cp1251_to_u16(buf), width, left, fill); break;
      case 'x': std::snprintf(buf, sizeof buf, "%x", args.word()); pad_to(out, cp1251_to_u16(buf), width, left, fill); break;
      case 'X': std::snprintf(buf, sizeof buf, "%X", args.word()); pad_to(out, cp1251_to_u16(buf), width, left, fill); break;
      case 'p': std::snprintf(buf, sizeof buf, "%08x", args.word()); pad_to(out, cp1251_to_u16(buf), width, left, fill); break;
      case 'c': pad_to(out, std::u16string(1, cp1251_to_u16(static_cast<std::uint8_t>(args.word()))), width, left, u' '); break;
      case 's':
      case 't': {
        std::uint32_t addr = args.word();
        std::string text = addr ? mem.read_text(addr) : std::string("(null)");
        // The precision counts Windows-1251 bytes and is applied before decoding: "%.3s" of
        // "hello" gives "hel". It shortens "(null)" as well.
        if (prec >= 0 && static_cast<std::size_t>(prec) < text.size()) text.resize(static_cast<std::size_t>(prec));
        pad_to(out, cp1251_to_u16(text), width, left, u' ');
        break;
      }
      case 'w': {
        std::uint32_t addr = args.word();
        pad_to(out, addr ? phone.texts().read_wide(addr) : std::u16string(u"(null)"), width, left, u' ');
        break;
      }
      // An unknown letter is echoed with its '%' and takes no argument for itself, so the
      // conversions after it still read their own values.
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
