// The idle screen: the phone's own state machine, the base entry of the
// queue, whose id the root record holds, and a window at the bottom of the
// window stack whose id is the last word of that machine's record. Programs
// find it there and draw onto it while it is on top.
#pragma once

#include <cstdint>
#include <span>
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

  // Wallpaper, operator name and the clock of virtual time (hh:mm), the
  // whole screen.
  void draw(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick);
  // When the clock's text at `tick` differs from the picture's, brings the
  // picture up to date and copies only the pixels that changed onto the
  // canvas; returns their box (empty when nothing changed).
  display::Box update_clock(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick);
  // Copies the picture's pixels inside `box` back onto the canvas: what
  // programs drew there is gone.
  void restore(display::Canvas& canvas, const display::Box& box) const;

  void set_operator_name(std::u16string name);
  // Time of day at tick 0, in minutes after midnight.
  void set_clock_origin(int minutes);
  std::u16string clock_text(std::uint64_t tick) const;

 private:
  // Minutes of virtual time since tick 0, as the clock counts them.
  static std::uint64_t minute_of(std::uint64_t tick);
  // Brings the picture up to `tick`; returns the box that changed in it
  // (empty when none, the whole screen when it was made afresh).
  display::Box prepare(const display::Canvas& screen, const display::FontSet* fonts, std::uint64_t tick);
  void draw_clock(const display::FontSet* fonts, std::uint64_t tick);
  display::Box draw_centred(std::vector<std::uint16_t>& pixels, const display::FontSet& fonts,
                            const std::u16string& text, int y, int font) const;
  void copy_box(const std::vector<std::uint16_t>& from, std::span<std::uint16_t> to, const display::Box& box) const;
  void paint_wallpaper(int width, int height);

  Phone& phone_;
  int machine_id_ = 0;
  std::uint32_t record_ = 0;
  std::uint32_t desc_ = 0;
  std::u16string operator_ = u"QM Mobile";
  int origin_minutes_ = 12 * 60;
  // The gradient, painted once per screen size; the base: the gradient with
  // the operator's name; and the picture: the base with the clock, whose
  // text alone is redrawn when its minute changes.
  std::vector<std::uint16_t> wallpaper_;
  std::vector<std::uint16_t> base_;
  std::vector<std::uint16_t> picture_;
  int width_ = 0, height_ = 0;
  bool with_fonts_ = false;
  bool base_valid_ = false;
  bool clock_valid_ = false;
  std::uint64_t minute_ = 0;
  display::Box clock_box_{};
};

}  // namespace phone::gui
