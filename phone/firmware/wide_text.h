// Texts in guest memory the phone makes or reads for the programs: 16-bit
// strings behind a WideHeader, and 8-bit texts with their terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace phone {

class GuestMemory;
class Heap;

class GuestTexts {
 public:
  GuestTexts(GuestMemory& mem, Heap& heap) : mem_(mem), heap_(heap) {}

  // A 16-bit string of up to `capacity` characters, empty; 0 when refused.
  std::uint32_t alloc_wide(std::uint32_t capacity, int owner);
  // Writes text, cut at the string's capacity.
  void write_wide(std::uint32_t header, std::u16string_view text);
  // The string's characters, at most its capacity.
  std::u16string read_wide(std::uint32_t header) const;
  // The same in a buffer the texts keep, valid until the next call: for a
  // service that only looks at the text (draws or measures it).
  std::u16string_view peek_wide(std::uint32_t header);
  // An 8-bit text with its terminator; 0 when the heap is full.
  std::uint32_t alloc_text(std::string_view text, int owner);

 private:
  GuestMemory& mem_;
  Heap& heap_;
  std::u16string peeked_;
};

}  // namespace phone
