// The screen: 132 x 176 RGB565 pixels in guest memory, where programs find
// them through ScreenBufferAddress and every drawing service paints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "phone/lib/display/canvas.h"

namespace phone {
class GuestMemory;
class Heap;
}

namespace phone::gui {

class Screen {
 public:
  // Allocates the buffer on the phone's heap, cleared to black.
  Screen(GuestMemory& mem, Heap& heap);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  std::uint32_t address() const { return address_; }
  // A canvas over the guest buffer; valid until the next guest allocation
  // could move nothing (the buffer never moves), so keep it short-lived.
  display::Canvas canvas();

  std::vector<std::uint16_t> pixels() const;
  std::uint16_t pixel(int x, int y) const;
  bool save_png(const std::filesystem::path& file) const;

  // Counts every paint, so observers can tell whether the picture changed.
  void touch() { ++generation_; }
  std::uint64_t generation() const { return generation_; }

 private:
  GuestMemory& mem_;
  Heap& heap_;
  std::uint32_t address_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace phone::gui
