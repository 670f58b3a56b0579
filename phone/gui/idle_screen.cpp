/*
 * Puts the idle screen into the guest's machine queue and paints its wallpaper, operator name and
 * clock. The constructor builds what programs can see in guest memory: the machine's record and
 * descriptor, its id in the root record, and a zeroed window record. The window system then
 * supplies the window id through set_window_id. Drawing goes through draw(), which copies the kept
 * picture while nothing visible has changed and otherwise calls paint() and keeps the result.
 */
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

// The standard head plus one word for the window id, which set_window_id writes at datasize - 4.
constexpr std::uint32_t kMachineRecordSize = sizeof(CsmHead) + 4;
}  // namespace

IdleScreen::IdleScreen(Phone& phone) : phone_(phone) {
  auto& mem = phone_.memory();
  // The machine comes first: the descriptor and the root record below are both tied to its id.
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
      // The head is read, changed and written back whole, so the fields that registration filled
      // in survive. If the descriptor could not be allocated, the head keeps the one it had.
      auto head = mem.read<CsmHead>(m->record);
      head.desc = desc_;
      mem.write(m->record, head);
    }
  }
  // Publishes the machine's id in the root record, leaving the record's other fields as they were.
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

std::u16string IdleScreen::clock_text(std::uint64_t tick) const {
  std::uint64_t seconds = ticks::to_seconds(tick);
  // Counts whole minutes from the origin and wraps at midnight. With the origin at 720, 3725
  // seconds add 62 minutes: 782 gives "13:02", and 720 minutes after the start the clock shows
  // "00:00".
  auto minutes = static_cast<int>((static_cast<std::uint64_t>(origin_minutes_) + seconds / 60) % (24 * 60));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return std::u16string(buf, buf + 5);
}

void IdleScreen::draw(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) const {
  auto out = canvas.pixels();
  // The key has to name everything the picture depends on: the minute, the operator, whether there
  // are fonts, and the canvas size. Width and height are both needed, because 132x176 and 176x132
  // have the same number of pixels. A new input to paint() must be added here, or stale pictures
  // will be copied.
  std::u16string key = clock_text(tick) + u'|' + operator_ + (fonts ? u"|f" : u"|-") +
                       static_cast<char16_t>(canvas.width()) + static_cast<char16_t>(canvas.height());
  if (key == picture_key_ && picture_.size() == out.size()) {
    std::copy(picture_.begin(), picture_.end(), out.begin());
    return;
  }
  paint(canvas, fonts, tick);
  // Taken right after painting, before programs draw on the canvas, so their drawings never enter
  // the kept picture.
  picture_.assign(out.begin(), out.end());
  picture_key_ = std::move(key);
}

void IdleScreen::paint(display::Canvas& canvas, const display::FontSet* fonts, std::uint64_t tick) const {
  // A vertical gradient with faint diagonal stripes, so that text drawn on
  // a transparent background is plainly over the wallpaper.
  const int h = canvas.height();
  for (int y = 0; y < h; ++y) {
    auto r = static_cast<std::uint8_t>(20 + 50 * y / std::max(h, 1));
    auto g = static_cast<std::uint8_t>(50 + 90 * y / std::max(h, 1));
    auto b = static_cast<std::uint8_t>(100 + 100 * y / std::max(h, 1));
    canvas.fill_rect(0, y, canvas.width() - 1, y, display::Rgba{r, g, b, 100});
    // The first stripe pixel moves one to the right on each row, which makes the lines diagonal:
    // row 5 touches x = 5, 17, 29 and so on.
    for (int x = (y % 12); x < canvas.width(); x += 12) canvas.blend_pixel(x, y, display::Rgba{255, 255, 255, 12});
  }
  if (!fonts) return;
  const display::Rgba white{255, 255, 255, 100};
  // The right and bottom edges are inclusive, hence the - 1: a text 40 wide on a canvas of 132
  // spans x = 46 to 85.
  auto centred = [&](const std::u16string& text, int y, int font) {
    int w = fonts->text_width(text, font);
    int x = (canvas.width() - w) / 2;
    fonts->draw_text(canvas, text, x, y, x + w - 1, y + fonts->height(font) - 1, font, 0, &white, nullptr);
  };
  centred(operator_, 4, display::kFontSmall);
  centred(clock_text(tick), 20, display::kFontLarge);
}

}  // namespace phone::gui
