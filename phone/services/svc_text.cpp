// Text services: 8-bit texts (Windows-1251) and 16-bit wide strings.
#include <cstring>

#include "phone/lib/text/cp1251.h"
#include "phone/firmware/guest_format.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

namespace {
// Formats, copies and searches 8-bit texts, and makes and fills wide strings. The 8-bit results,
// apart from TextCopyN's, are written by store_text, which checks room for the text and its
// closing zero before writing a byte. Searches run on the host's text and return the guest address
// plus the position found, or null.
void store_text(Phone& phone, std::uint32_t dst, std::string_view text) {
  auto& mem = phone.memory();
  mem.check(dst, static_cast<std::uint32_t>(text.size() + 1), "text destination");
  mem.write_bytes(dst, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  mem.write<std::uint8_t>(dst + static_cast<std::uint32_t>(text.size()), 0);
}
}  // namespace

std::int32_t FormatText(Phone& phone, gptr<char> dst, GuestText format, VarArgs varargs) {
  std::string out = u16_to_cp1251(format_guest(phone.texts(), format.text, varargs));
  store_text(phone, dst.addr, out);
  // The count is in bytes after conversion to Windows-1251, without the closing zero.
  return static_cast<std::int32_t>(out.size());
}

gptr<char> TextAppend(Phone& phone, gptr<char> dst, GuestText src) {
  std::uint32_t len = phone.memory().text_length(dst.addr);
  // Starts on the old closing zero: with "ab" in place, the new text begins at dst + 2.
  store_text(phone, dst.addr + len, src.text);
  return dst;
}

gptr<char> TextCopy(Phone& phone, gptr<char> dst, GuestText src) {
  store_text(phone, dst.addr, src.text);
  return dst;
}

std::int32_t TextLength(Phone&, GuestText text) { return static_cast<std::int32_t>(text.text.size()); }

gptr<char> TextCopyN(Phone& phone, gptr<char> dst, GuestText src, std::int32_t count) {
  // As strncpy: at most count bytes, the rest of them filled with zeros.
  if (count <= 0) return dst;
  auto n = static_cast<std::uint32_t>(count);
  auto& mem = phone.memory();
  // The full count is checked, not just the text's length, because the padding is written as well.
  mem.check(dst.addr, n, "text destination");
  // With "abc", a count of 5 writes two zeros after it, while a count of 3 writes no closing zero
  // at all.
  for (std::uint32_t i = 0; i < n; ++i)
    mem.write<std::uint8_t>(dst.addr + i, i < src.text.size() ? static_cast<std::uint8_t>(src.text[i]) : 0);
  return dst;
}

gptr<char> TextFindLastChar(Phone&, GuestText text, std::int32_t ch) {
  auto c = static_cast<char>(ch);
  // As with strrchr, a search for zero finds the end of the text. The host text does not count its
  // closing zero, so the address is worked out from the length.
  if (c == 0) return text.addr + static_cast<std::uint32_t>(text.text.size());
  auto pos = text.text.rfind(c);
  if (pos == std::string::npos) return 0;
  return text.addr + static_cast<std::uint32_t>(pos);
}

gptr<char> TextFind(Phone&, GuestText text, GuestText needle) {
  // An empty needle is found at position 0, so the result is the text's own address, as with
  // strstr.
  auto pos = text.text.find(needle.text);
  if (pos == std::string::npos) return 0;
  return text.addr + static_cast<std::uint32_t>(pos);
}

std::int32_t FormatWide(Phone& phone, gptr<WideHeader> dst, GuestText format, VarArgs varargs) {
  std::u16string out = format_guest(phone.texts(), format.text, varargs);
  phone.texts().write_wide(dst.addr, out);
  return static_cast<std::int32_t>(out.size());
}

gptr<WideHeader> WideAlloc(Phone& phone, std::int32_t capacity) {
  // Refused before the cast, which would turn -1 into 4294967295.
  if (capacity < 0) return 0;
  return phone.texts().alloc_wide(static_cast<std::uint32_t>(capacity), phone.current_owner());
}

// Goes through MemFree, so a null string is ignored and a double free is reported as for any other
// block.
void WideFree(Phone& phone, gptr<WideHeader> ws) { MemFree(phone, gptr<void>(ws.addr)); }

void TextToWide(Phone& phone, gptr<WideHeader> dst, GuestText src, std::int32_t count) {
  std::string text = src.text;
  // A negative count, or one past the end, takes the whole text; "hello" with 3 gives "hel".
  if (count >= 0 && static_cast<std::size_t>(count) < text.size()) text.resize(static_cast<std::size_t>(count));
  phone.texts().write_wide(dst.addr, cp1251_to_u16(text));
}

}  // namespace phone::svc
