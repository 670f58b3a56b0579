#include "phone/gui/idle_screen.h"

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

constexpr std::uint32_t kMachineRecordSize = sizeof(CsmHead) + 4;
}  // namespace

IdleScreen::IdleScreen(Phone& phone) : phone_(phone) {
  auto& mem = phone_.memory();
  machine_id_ = phone_.machines().add_host_machine(std::make_shared<IdleMachine>(), kMachineRecordSize, "Idle screen",
                                                   /*as_base=*/true);
  // A descriptor of its own, so that a program that reads the record's
  // size from its descriptor finds the last word as well.
  desc_ = phone_.heap().alloc(sizeof(CsmDesc), kPhoneOwner);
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

void IdleScreen::set_window_id(int id) {
  Machine* m = phone_.machines().find(machine_id_);
  if (!m) return;
  phone_.memory().write<std::int32_t>(m->record + m->datasize - 4, id);
}

std::uint64_t IdleScreen::minute_of(std::uint64_t tick) { return ticks::to_seconds(tick) / 60; }

std::u16string IdleScreen::clock_text(std::uint64_t tick) const {
  auto minutes = static_cast<int>((static_cast<std::uint64_t>(origin_minutes_) + minute_of(tick)) % (24 * 60));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return std::u16string(buf, buf + 5);
}

void IdleScreen::set_operator_name(std::u16string name) {
  operator_ = std::move(name);
  valid_ = false;
}

void IdleScreen::set_clock_origin(int minutes) {
  origin_minutes_ = minutes;
  valid_ = false;
}

void IdleScreen::paint_wallpaper(int width, int height) {
  wallpaper_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  display::Canvas canvas(wallpaper_, width, height);
  // A vertical gradient with faint diagonal stripes, so that text drawn on
  // a transparent background is plainly over the wallpaper.
  const int h = canvas.height();
  for (int y = 0; y < h; ++y) {
    auto r = static_cast<std::uint8_t>(20 + 50 * y / std::max(h, 1));
    auto g = static_cast<std::uint8_t>(50 + 90 * y / std::max(h, 1));
    auto b = static_cast<std::uint8_t>(100 + 100 * y / std::max(h, 1));
    canvas.fill_rect(0, y, canvas.width() - 1, y, display::Rgba{r, g, b, 100});
    for (int x = (y % 12); x < canvas.width(); x += 12) canvas.blend_pixel(x, y, display::Rgba{255, 255, 255, 12});
  }
  width_ = width;
  height_ = height;
}

bool IdleScreen::current(const display::Canvas& screen, const display::FontSet* fonts, std::uint64_t tick) const {
  return valid_ && screen.width() == width_ && screen.height() == height_ && !wallpaper_.empty() &&
         minute_of(tick) == minute_ && with_fonts_ == (fonts != nullptr);
}

bool IdleScreen::prepare(const display::Canvas& screen, const display::FontSet* fonts, std::uint64_t tick) {
  if (current(screen, fonts, tick)) return false;
  const bool same_size = screen.width() == width_ && screen.height() == height_ && !wallpaper_.empty();
  if (!same_size) paint_wallpaper(screen.width(), screen.height());
  picture_ = wallpaper_;
  minute_ = minute_of(tick);
  with_fonts_ = fonts != nullptr;
  valid_ = true;
  if (!fonts) return true;
  display::Canvas canvas(picture_, width_, height_);
  const display::Rgba white{255, 255, 255, 100};
  auto centred = [&](const std::u16string& text, int y, int font) {
    int w = fonts->text_width(text, font);
    int x = (canvas.width() - w) / 2;
    fonts->draw_text(canvas, text, x, y, x + w - 1, y + fonts->height(font) - 1, font, 0, &white, nullptr);
  };
  centred(operator_, 4, display::kFontSmall);
  centred(clock_text(tick), 20, display::kFontLarge);
  return true;
}

void IdleScreen::draw(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) {
  prepare(canvas, fonts, tick);
  std::copy(picture_.begin(), picture_.end(), canvas.pixels().begin());
}

display::Box IdleScreen::update_clock(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) {
  if (current(canvas, fonts, tick)) return display::Box{};
  std::vector<std::uint16_t> before = picture_;
  prepare(canvas, fonts, tick);
  if (before.size() != picture_.size()) {
    draw(canvas, fonts, tick);
    return canvas.bounds();
  }
  // The box of the pixels that differ: the clock's text, old and new.
  display::Box changed = display::Box{};
  for (int y = 0; y < height_; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = 0; x < width_; ++x)
      if (before[row + x] != picture_[row + x]) changed = display::bounding(changed, display::Box{x, y, x, y});
  }
  restore(canvas, changed);
  return changed;
}

void IdleScreen::restore(display::Canvas& canvas, const display::Box& box) const {
  if (picture_.size() != canvas.pixels().size() || width_ != canvas.width()) return;
  const display::Box area = display::intersect(box, canvas.bounds());
  if (area.empty()) return;
  auto out = canvas.pixels();
  for (std::int64_t y = area.y1; y <= area.y2; ++y) {
    const std::size_t from = static_cast<std::size_t>(y * width_ + area.x1);
    std::copy_n(picture_.begin() + static_cast<std::ptrdiff_t>(from), area.width(),
                out.begin() + static_cast<std::ptrdiff_t>(from));
  }
}

}  // namespace phone::gui
