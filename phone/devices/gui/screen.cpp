/*
 * Owns the block of guest memory that holds the screen's pixels and gives host code three ways in:
 * a canvas that paints straight into it, a copy of all pixels, and single-pixel reads. If the
 * allocation fails, the address stays 0 and the object still works, with an empty canvas and black
 * pixels.
 */
#include "phone/devices/gui/screen.h"

#include <cstring>

#include "phone/lib/display/png_io.h"
#include "phone/lib/display/screen.h"
#include "phone/machine/guest_memory.h"
#include "phone/machine/heap.h"

namespace phone::gui {

Screen::Screen(GuestMemory& mem, Heap& heap) : mem_(mem), heap_(heap) {
  address_ = heap_.alloc(static_cast<std::uint32_t>(display::kScreenBytes), kPhoneOwner);
  if (address_) mem_.fill(address_, 0, static_cast<std::uint32_t>(display::kScreenBytes));
}

Screen::~Screen() {
  if (address_) heap_.free(address_);
}

// The canvas is a window on the guest bytes, not a copy, so what it paints is at once visible to
// programs.
display::Canvas Screen::canvas() {
  if (!address_) return display::Canvas({}, 0, 0);
  auto bytes = mem_.view(address_, static_cast<std::uint32_t>(display::kScreenBytes));
  // The heap hands out 8-aligned blocks, so the view holds whole 16-bit pixels.
  std::span<std::uint16_t> px(reinterpret_cast<std::uint16_t*>(bytes.data()), display::kScreenPixels);
  return display::Canvas(px, display::kScreenWidth, display::kScreenHeight);
}

// A snapshot that later painting does not change; the PNG writer works from one.
std::vector<std::uint16_t> Screen::pixels() const {
  std::vector<std::uint16_t> out(display::kScreenPixels, 0);
  if (!address_) return out;
  auto bytes = mem_.view(address_, static_cast<std::uint32_t>(display::kScreenBytes));
  std::memcpy(out.data(), bytes.data(), display::kScreenBytes);
  return out;
}

std::uint16_t Screen::pixel(int x, int y) const {
  if (!address_ || x < 0 || y < 0 || x >= display::kScreenWidth || y >= display::kScreenHeight) return 0;
  // Rows follow one another without gaps, two bytes a pixel: x = 1, y = 1 is pixel 133, at byte
  // 266.
  return mem_.read<std::uint16_t>(address_ + 2u * static_cast<std::uint32_t>(y * display::kScreenWidth + x));
}

bool Screen::save_png(const std::filesystem::path& file) const {
  auto px = pixels();
  return display::save_png(file, px, display::kScreenWidth, display::kScreenHeight);
}

}  // namespace phone::gui
