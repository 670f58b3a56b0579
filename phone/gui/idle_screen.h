// The idle screen: the phone's own state machine, the base entry of the
// queue, whose id the root record holds, and a window at the bottom of the
// window stack whose id is the last word of that machine's record. Programs
// find it there and draw onto it while it is on top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phone/lib/display/canvas.h"
#include "phone/lib/display/font_set.h"

namespace phone {
class Phone;
}

namespace phone::gui {

class IdleScreen {
 public:
  explicit IdleScreen(Phone& phone);
  ~IdleScreen();
  IdleScreen(const IdleScreen&) = delete;
  IdleScreen& operator=(const IdleScreen&) = delete;

  int machine_id() const { return machine_id_; }
  // The window record TopGui answers while the idle screen is on top.
  std::uint32_t record() const { return record_; }
  // Stores the window's id where programs look for it.
  void set_window_id(int id);

  // Wallpaper, operator name and the clock of virtual time (hh:mm).
  void draw(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) const;

  void set_operator_name(std::u16string name) { operator_ = std::move(name); }
  // Time of day at tick 0, in minutes after midnight.
  void set_clock_origin(int minutes) { origin_minutes_ = minutes; }
  std::u16string clock_text(std::uint64_t tick) const;

 private:
  void paint(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) const;

  Phone& phone_;
  int machine_id_ = 0;
  std::uint32_t record_ = 0;
  std::uint32_t desc_ = 0;
  std::u16string operator_ = u"QM Mobile";
  int origin_minutes_ = 12 * 60;
  // The picture only changes with the clock's minute, and it is painted
  // before every message: the last one is kept and copied.
  mutable std::vector<std::uint16_t> picture_;
  mutable std::u16string picture_key_;
};

}  // namespace phone::gui
