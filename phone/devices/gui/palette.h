// The firmware's colour table: PaletteColor(index) answers the address of
// a phone-owned colour record, so programs can pass it as a pen or brush.
#pragma once

#include <cstdint>

namespace phone {
class GuestMemory;
class Heap;
}

namespace phone::gui {

// Entry 23 is the background the idle screen's texts are drawn on: the
// wallpaper shows through it.
inline constexpr int kPaletteIdleTextBackground = 23;
inline constexpr int kPaletteSize = 32;

class Palette {
 public:
  Palette(GuestMemory& mem, Heap& heap);
  ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // 0 (no colour) for an index outside the table.
  std::uint32_t address_of(int index) const;

 private:
  GuestMemory& mem_;
  Heap& heap_;
  std::uint32_t table_ = 0;
};

}  // namespace phone::gui
