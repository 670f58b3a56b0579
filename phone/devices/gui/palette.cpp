/*
 * Builds a colour table at compile time and copies it into a block of guest memory, so that
 * programs can refer to a colour by address. The heap and memory passed in must outlive the
 * palette, whose destructor gives the block back. If the allocation fails, the table address stays
 * 0 and lookups answer 0.
 */
#include "phone/devices/gui/palette.h"

#include <array>

#include "phone/machine/guest_memory.h"
#include "phone/machine/heap.h"
#include "platform/records.h"

namespace phone::gui {

namespace {
// Red, green, blue, opacity in percent.
constexpr std::array<Color, kPaletteSize> kColours = [] {
  std::array<Color, kPaletteSize> c{};
  c[0] = {255, 255, 255, 100};  // white
  c[1] = {0, 0, 0, 100};        // black
  c[2] = {255, 0, 0, 100};
  c[3] = {0, 255, 0, 100};
  c[4] = {0, 0, 255, 100};
  c[5] = {255, 255, 0, 100};
  c[6] = {0, 255, 255, 100};
  c[7] = {255, 0, 255, 100};
  c[8] = {128, 128, 128, 100};
  c[9] = {192, 192, 192, 100};
  c[10] = {0, 0, 128, 100};   // header blue
  c[11] = {40, 80, 160, 100};  // selection
  for (int i = 12; i < kPaletteSize; ++i) c[i] = {0, 0, 0, 100};
  // Must follow the loop above, which sets this entry to opaque black; zero opacity makes it
  // transparent.
  c[kPaletteIdleTextBackground] = {0, 0, 0, 0};
  return c;
}();
}  // namespace

Palette::Palette(GuestMemory& mem, Heap& heap) : mem_(mem), heap_(heap) {
  table_ = heap_.alloc(sizeof(Color) * kPaletteSize, kPhoneOwner);
  if (!table_) return;
  for (int i = 0; i < kPaletteSize; ++i) mem_.write(table_ + sizeof(Color) * i, kColours[i]);
}

Palette::~Palette() {
  if (table_) heap_.free(table_);
}

std::uint32_t Palette::address_of(int index) const {
  if (!table_ || index < 0 || index >= kPaletteSize) return 0;
  return table_ + static_cast<std::uint32_t>(sizeof(Color) * index);
}

}  // namespace phone::gui
