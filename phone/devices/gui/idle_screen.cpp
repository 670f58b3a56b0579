/*
 * Keeps the idle screen as three pixel layers, so that a new minute costs only the clock's box.
 * The wallpaper depends on the screen size, the base adds the operator's name, and the picture
 * adds the clock. Drawing and clock updates both go through prepare(), which renews the lowest
 * stale layer and those above it before pixels are copied to the canvas. restore() copies without
 * that step, so it gives back the picture as last prepared. The constructor registers the machine
 * and enters its id in the root record; the window's id is stored later.
 */
#include "phone/devices/gui/idle_screen.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "phone/lib/display/font_sizes.h"
#include "phone/lib/display/screen.h"
#include "phone/phone.h"
#include "platform/ticks.h"

namespace phone::gui {

namespace {
// The idle screen takes no messages of its own: its window is redrawn by
// the window system before the machines see each message.
class IdleMachine : public HostMachine {
 public:
  void on_message(Phone&, std::uint32_t, const Message&, std::uint32_t) override {}
};

// The head plus one 32-bit word, which set_window_id fills.
constexpr std::uint32_t kMachineRecordSize = sizeof(CsmHead) + 4;
}  // namespace

// The machine is added first, because its id is needed both to find its record and to fill the
// root record.
IdleScreen::IdleScreen(Phone& phone) : phone_(phone) {
  auto& mem = phone_.memory();
  machine_id_ = phone_.machines().add_host_machine(std::make_shared<IdleMachine>(), kMachineRecordSize, "Idle screen",
                                                   /*as_base=*/true);
  // A descriptor of its own, so that a program that reads the record's
  // size from its descriptor finds the last word as well.
  desc_ = phone_.heap().alloc(sizeof(CsmDesc), kPhoneOwner);
  // If the allocation gave 0, the head keeps the descriptor it already has.
  if (desc_) {
    CsmDesc desc{};
    desc.datasize = kMachineRecordSize;
    desc.statesize = 1;
    mem.write(desc_, desc);
    if (Machine* m = phone_.machines().find(machine_id_)) {
      auto head = mem.read<CsmHead>(m->record);
      head.desc = desc_;
      mem.write(m->record, head);
    }
  }
  // Read, changed and written back whole, so the other root fields keep their values.
  auto root = mem.read<CsmRoot>(phone_.machines().root_record());
  root.idle_id = machine_id_;
  mem.write(phone_.machines().root_record(), root);
  record_ = phone_.heap().alloc(sizeof(GuiRecord), kPhoneOwner);
  if (record_) mem.fill(record_, 0, sizeof(GuiRecord));
}

IdleScreen::~IdleScreen() {
  if (record_) phone_.heap().free(record_);
  if (desc_) phone_.heap().free(desc_);
}

// The word is found from the end of the record by the machine's data size. Without the machine
// nothing is written.
void IdleScreen::set_window_id(int id) {
  Machine* m = phone_.machines().find(machine_id_);
  if (!m) return;
  phone_.memory().write<std::int32_t>(m->record + m->datasize - 4, id);
}

std::uint64_t IdleScreen::minute_of(std::uint64_t tick) { return ticks::to_seconds(tick) / 60; }

std::u16string IdleScreen::clock_text(std::uint64_t tick) const {
  // The modulo wraps at midnight: an origin of 720 and 750 minutes run give 1470, which becomes 30
  // and reads 00:30.
  auto minutes = static_cast<int>((static_cast<std::uint64_t>(origin_minutes_) + minute_of(tick)) % (24 * 60));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return std::u16string(buf, buf + 5);
}

void IdleScreen::set_operator_name(std::u16string name) {
  operator_ = std::move(name);
  base_valid_ = false;
}

// prepare() compares minutes since tick 0, which a new origin does not alter, so the clock must be
// marked stale by hand.
void IdleScreen::set_clock_origin(int minutes) {
  origin_minutes_ = minutes;
  clock_valid_ = false;
}

void IdleScreen::paint_wallpaper(int width, int height) {
  wallpaper_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  display::Canvas canvas(wallpaper_, width, height);
  // A vertical gradient with faint diagonal stripes, so that text drawn on
  // a transparent background is plainly over the wallpaper.
  const int h = canvas.height();
  for (int y = 0; y < h; ++y) {
    // Each channel grows linearly from top to bottom: with h = 176, row 88 has red 20 + 50 * 88 /
    // 176 = 45.
    auto r = static_cast<std::uint8_t>(20 + 50 * y / std::max(h, 1));
    auto g = static_cast<std::uint8_t>(50 + 90 * y / std::max(h, 1));
    auto b = static_cast<std::uint8_t>(100 + 100 * y / std::max(h, 1));
    canvas.fill_rect(0, y, canvas.width() - 1, y, display::Rgba{r, g, b, 100});
    // The first stripe pixel shifts right by one per row and starts over after 12 rows, which
    // makes the lines diagonal.
    for (int x = (y % 12); x < canvas.width(); x += 12) canvas.blend_pixel(x, y, display::Rgba{255, 255, 255, 12});
  }
  width_ = width;
  height_ = height;
}

// Box corners are inclusive: on a width of 132, a text 40 wide gets x = 46 and spans 46 to 85.
// Text wider than the screen starts at a negative x, so the returned box is clipped to the canvas.
display::Box IdleScreen::draw_centred(std::vector<std::uint16_t>& pixels, const display::FontSet& fonts,
                                      const std::u16string& text, int y, int font) const {
  display::Canvas canvas(pixels, width_, height_);
  const display::Rgba white{255, 255, 255, 100};
  const int w = fonts.text_width(text, font);
  const int x = (width_ - w) / 2;
  // The text's own box: no glyph is drawn outside it.
  const display::Box box{x, y, x + w - 1, y + fonts.height(font) - 1};
  fonts.draw_text(canvas, text, box.x1, box.y1, box.x2, box.y2, font, 0, &white, nullptr);
  return display::intersect(box, canvas.bounds());
}

void IdleScreen::copy_box(const std::vector<std::uint16_t>& from, std::span<std::uint16_t> to,
                          const display::Box& box) const {
  // Clipping keeps the offsets below inside both buffers, which must be of equal size and use
  // width_ as their row length.
  const display::Box area = display::intersect(box, display::Box{0, 0, width_ - 1, height_ - 1});
  if (area.empty() || from.size() != to.size()) return;
  for (std::int64_t y = area.y1; y <= area.y2; ++y) {
    const auto at = static_cast<std::ptrdiff_t>(y * width_ + area.x1);
    std::copy_n(from.begin() + at, area.width(), to.begin() + at);
  }
}

// Works from the bottom layer up. A new screen size repaints the wallpaper and so forces a new
// base; a new base forces a new picture. Otherwise only the clock is checked, and an empty box
// means the picture was already right.
display::Box IdleScreen::prepare(const display::Canvas& screen, const display::FontSet* fonts, std::uint64_t tick) {
  if (wallpaper_.empty() || screen.width() != width_ || screen.height() != height_) {
    paint_wallpaper(screen.width(), screen.height());
    base_valid_ = false;
  }
  // The name is drawn only when fonts are there, so fonts appearing or going away also makes the
  // base stale.
  if (!base_valid_ || with_fonts_ != (fonts != nullptr)) {
    base_ = wallpaper_;
    if (fonts) draw_centred(base_, *fonts, operator_, 4, display::kFontSmall);
    with_fonts_ = fonts != nullptr;
    base_valid_ = true;
    picture_ = base_;
    clock_box_ = {};
    clock_valid_ = false;
    draw_clock(fonts, tick);
    return screen.bounds();
  }
  if (clock_valid_ && minute_of(tick) == minute_) return display::Box{};
  // Only the clock's text changes: its old box goes back to the base, and
  // the new text is drawn over it.
  const display::Box old_box = clock_box_;
  // The old digits must be wiped first, since draw_clock only draws over what is there.
  copy_box(base_, picture_, old_box);
  draw_clock(fonts, tick);
  // Both boxes count because the texts can differ in width: 46 to 85 before and 48 to 83 now still
  // gives 46 to 85.
  return display::bounding(old_box, clock_box_);
}

// Expects clean base pixels under the clock. Without fonts the box is empty, yet the minute counts
// as drawn.
void IdleScreen::draw_clock(const display::FontSet* fonts, std::uint64_t tick) {
  minute_ = minute_of(tick);
  clock_valid_ = true;
  clock_box_ = fonts ? draw_centred(picture_, *fonts, clock_text(tick), 20, display::kFontLarge) : display::Box{};
}

// The changed box is ignored and the whole picture copied, so anything programs drew is covered.
// prepare() has already matched the picture to the canvas size.
void IdleScreen::draw(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) {
  prepare(canvas, fonts, tick);
  std::copy(picture_.begin(), picture_.end(), canvas.pixels().begin());
}

// Pixels outside the changed box are left alone, so what programs drew there stays.
display::Box IdleScreen::update_clock(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) {
  const display::Box changed = prepare(canvas, fonts, tick);
  restore(canvas, changed);
  return changed;
}

void IdleScreen::restore(display::Canvas& canvas, const display::Box& box) const {
  // After a change of screen size the picture no longer fits, and nothing is copied until it has
  // been prepared again.
  if (width_ != canvas.width() || height_ != canvas.height()) return;
  copy_box(picture_, canvas.pixels(), box);
}

}  // namespace phone::gui
