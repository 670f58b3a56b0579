/*
 * Builds and reads strings in guest memory. A wide string is one heap block: the header, a 16-bit
 * length, then the characters. Reading and writing both go through the header's body address and
 * are limited by its capacity.
 */
#include "phone/firmware/wide_text.h"

#include <algorithm>
#include <cstring>

#include "phone/machine/guest_memory.h"
#include "phone/machine/heap.h"
#include "platform/records.h"

namespace phone {

std::uint32_t GuestTexts::alloc_wide(std::uint32_t capacity, int owner) {
  if (capacity > 0x8000) return 0;
  // The extra unit holds the length, so a capacity of 10 takes 22 bytes after the header.
  std::uint32_t hdr = heap_.alloc(sizeof(WideHeader) + (capacity + 1) * 2, owner);
  if (!hdr) return 0;
  WideHeader h{};
  h.body = hdr + sizeof(WideHeader);
  h.marker1 = kWideMarker1;
  h.marker2 = kWideMarker2;
  h.capacity = static_cast<std::uint16_t>(capacity);
  mem_.write(hdr, h);
  mem_.write<std::uint16_t>(h.body.addr, 0);
  return hdr;
}

void GuestTexts::write_wide(std::uint32_t header, std::u16string_view text) {
  auto h = mem_.read<WideHeader>(header);
  std::size_t n = std::min<std::size_t>(text.size(), h.capacity);
  // Covers the length unit as well: 3 characters need 8 bytes.
  mem_.check(h.body.addr, static_cast<std::uint32_t>(2 * (n + 1)), "wide string body");
  mem_.write<std::uint16_t>(h.body.addr, static_cast<std::uint16_t>(n));
  auto body = mem_.view(h.body.addr + 2, static_cast<std::uint32_t>(2 * n));
  std::memcpy(body.data(), text.data(), 2 * n);
}

std::u16string GuestTexts::read_wide(std::uint32_t header) const {
  auto h = mem_.read<WideHeader>(header);
  std::uint16_t n = mem_.read<std::uint16_t>(h.body.addr);
  // The length is in guest memory, where a program can change it; 500 with a capacity of 20 reads
  // 20.
  if (n > h.capacity) n = h.capacity;
  std::u16string out(n, u'\0');
  auto body = mem_.view(h.body.addr + 2, 2u * n);
  std::memcpy(out.data(), body.data(), 2u * n);
  return out;
}

std::u16string_view GuestTexts::peek_wide(std::uint32_t header) {
  auto h = mem_.read<WideHeader>(header);
  std::uint16_t n = mem_.read<std::uint16_t>(h.body.addr);
  if (n > h.capacity) n = h.capacity;
  auto body = mem_.view(h.body.addr + 2, 2u * n);
  // Reuses one buffer, so the next call overwrites what an earlier view shows.
  peeked_.resize(n);
  std::memcpy(peeked_.data(), body.data(), 2u * n);
  return peeked_;
}

std::uint32_t GuestTexts::alloc_text(std::string_view text, int owner) {
  std::uint32_t a = heap_.alloc(static_cast<std::uint32_t>(text.size() + 1), owner);
  if (!a) return 0;
  mem_.write_bytes(a, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Written separately, since a string_view need not end in a zero.
  mem_.write<std::uint8_t>(a + static_cast<std::uint32_t>(text.size()), 0);
  return a;
}

}  // namespace phone
