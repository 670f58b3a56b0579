// One picture of all screenshots of a run, in time order, each captioned
// with its tick time and name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "phone/lib/display/font_set.h"
#include "phone/lib/display/image.h"

namespace qmphone {

struct SheetFrame {
  std::uint64_t tick = 0;
  std::string name;  // "popup-1", "window"
  phone::display::Image image;
};

inline constexpr int kSheetColumns = 6;

// Frames laid out left to right, top to bottom, in the order given; an
// invalid frame image leaves its cell blank but keeps its caption. No
// frames give a small sheet that says so.
phone::display::Image make_contact_sheet(std::span<const SheetFrame> frames, const phone::display::FontSet& fonts,
                                         int columns = kSheetColumns);

}  // namespace qmphone
