// The window system's construction, its hooks into the phone and the
// screen it paints.
#include "phone/devices/gui/gui.h"

#include "phone/devices/gui/idle_screen.h"
#include "phone/devices/gui/image_cache.h"
#include "phone/devices/gui/menu.h"
#include "phone/devices/gui/palette.h"
#include "phone/devices/gui/screen.h"
#include "phone/phone.h"

namespace phone {

Gui::Gui(Phone& phone)
    : phone_(phone),
      screen_(std::make_unique<gui::Screen>(phone.memory(), phone.heap())),
      palette_(std::make_unique<gui::Palette>(phone.memory(), phone.heap())),
      images_(std::make_unique<gui::ImageCache>(phone.programs())),
      idle_(std::make_unique<gui::IdleScreen>(phone)) {
  // One message block on the phone's heap, held until the destructor. The allocation may give 0,
  // so it is checked here and again before it is freed.
  key_msg_ = phone_.heap().alloc(sizeof(GuiMsg), kPhoneOwner);
  if (key_msg_) phone_.memory().fill(key_msg_, 0, sizeof(GuiMsg));

  // The idle window goes onto the stack before any program can open one, so it lies beneath
  // theirs. Its id is then handed to the idle screen and kept for the is_on_top checks.
  gui::Window idle;
  idle.id = stack_.next_id();
  idle.kind = gui::WindowKind::kIdle;
  idle.record = idle_->record();
  idle.owner = kPhoneOwner;
  idle.program = "phone";
  idle.focused = true;
  idle_window_id_ = stack_.push(idle).id;
  idle_->set_window_id(idle_window_id_);

  phone_.dispatcher().add_message_hook([this](const Message& m, std::uint32_t addr) { on_message(m, addr); });
  phone_.dispatcher().add_message_done_hook([this] { on_message_done(); });
  phone_.programs().add_unload_hook([this](Program& p) { on_unload(p); });
  phone_.add_time_hook([this](std::uint64_t tick) { on_time(tick); });
  // Painted last, when the window, its id and the hooks are all in place.
  paint_top(false);
}

// Menu windows have their contents and record on the phone's heap and are released here, contents
// first. The records of other windows are left alone.
Gui::~Gui() {
  for (const auto& w : stack_.list()) {
    if (w.menu) {
      w.menu->release(phone_.heap());
      phone_.heap().free(w.record);
    }
  }
  if (key_msg_) phone_.heap().free(key_msg_);
}

// ------------------------------------------------------------------ screen

std::uint32_t Gui::screen_address() const { return screen_->address(); }
display::Canvas Gui::canvas() { return screen_->canvas(); }

// Hands out the canvas for a program's drawing. While the idle picture is on top, it also notes
// the area drawn on, so that the picture can be put back there later.
display::Canvas Gui::program_canvas(const display::Box& area) {
  auto c = screen_->canvas();
  if (!idle_current_ || !is_on_top(idle_window_id_)) return c;
  // The first drawing during a message wipes what was drawn during earlier ones; further drawings
  // in the same message add to it.
  if (idle_restore_pending_) {
    idle_->restore(c, idle_drawn_);
    idle_drawn_ = {};
    idle_restore_pending_ = false;
  }
  // The corners may come in either order: x1 = 50 and x2 = 10 become 10 to 50.
  const display::Box sorted{std::min(area.x1, area.x2), std::min(area.y1, area.y2), std::max(area.x1, area.x2),
                            std::max(area.y1, area.y2)};
  // One box grows around all the drawings, clipped to the screen. Boxes from 0 to 9 and from 20 to
  // 29 give one from 0 to 29, so the gap between them is restored too.
  idle_drawn_ = display::bounding(idle_drawn_, display::intersect(sorted, c.bounds()));
  return c;
}
std::vector<std::uint16_t> Gui::screen_pixels() const { return screen_->pixels(); }
std::uint16_t Gui::pixel(int x, int y) const { return screen_->pixel(x, y); }
bool Gui::save_screenshot(const std::filesystem::path& file) const { return screen_->save_png(file); }
std::uint64_t Gui::screen_generation() const { return screen_->generation(); }
void Gui::note_painted() { screen_->touch(); }
std::uint32_t Gui::palette_colour(int index) const { return palette_->address_of(index); }

const display::FontSet* Gui::fonts() {
  if (fonts_) return fonts_;
  // A failed load is tried again at each call but logged only the first time. Callers must be
  // ready for null.
  try {
    fonts_ = &display::shared_font_set();
    return fonts_;
  } catch (const display::FontError& e) {
    if (!font_failed_) phone_.log().add("display", std::string("no font, texts are not drawn: ") + e.what());
    font_failed_ = true;
    return nullptr;
  }
}

// ----------------------------------------------------------------- queries

std::vector<Gui::WindowInfo> Gui::windows() const {
  std::vector<WindowInfo> out;
  // The caller gets copies, which stay valid while windows open and close.
  for (const auto& w : stack_.list()) out.push_back({w.id, w.kind, w.record, w.owner, w.program, w.focused});
  return out;
}

// The last window in the list is the top one; 0 stands for an empty stack.
int Gui::top_id() const { return stack_.list().empty() ? 0 : stack_.list().back().id; }

std::uint32_t Gui::top_record() const { return stack_.list().empty() ? 0 : stack_.list().back().record; }

// The test for 0 keeps an unset id from matching an empty stack.
bool Gui::is_on_top(int id) const { return id != 0 && top_id() == id; }

int Gui::idle_machine_id() const { return idle_->machine_id(); }

void Gui::add_frame_observer(std::function<void(const Frame&)> observer) { observers_.push_back(std::move(observer)); }

std::string Gui::program_name(int owner) {
  if (owner == kPhoneOwner) return "phone";
  Program* p = phone_.programs().by_id(owner);
  // An id with no loaded program still gets a name, such as "program 7".
  return p ? p->name : "program " + std::to_string(owner);
}

// ------------------------------------------------------------------- hooks

void Gui::on_message(const Message& msg, std::uint32_t msg_addr) {
  try {
    // The key goes first, since handling it may change which window is on top, and the check below
    // must see the result.
    if (msg.code == kMsgKeyPress) deliver_key(msg_addr);
    // Whatever programs draw on the idle screen while they handle the
    // message goes over its picture; until they draw, or the message ends,
    // the screen stays as the user sees it (a popup's snapshot of it keeps
    // the counters).
    if (is_on_top(idle_window_id_)) {
      if (!idle_current_) {
        paint_top(false);
      } else {
        update_idle_clock();
        // Only marks the work: program_canvas does it at the first drawing, or on_message_done if
        // there is none.
        idle_restore_pending_ = true;
      }
    }
  } catch (const GuestFault& e) {
    phone_.fault_at(e.what(), 0, kPhoneOwner);
  }
}

void Gui::on_message_done() {
  // Nobody drew over the idle screen this time (the agent's counters
  // switched off, say): what they drew before goes now, not whenever a
  // program next draws.
  if (!idle_restore_pending_) return;
  // Cleared before the checks, so no way out of here leaves it set for a later message.
  idle_restore_pending_ = false;
  // With nothing drawn there is nothing to put back, and observers get no frame.
  if (!idle_current_ || !is_on_top(idle_window_id_) || idle_drawn_.empty()) return;
  try {
    auto c = canvas();
    idle_->restore(c, idle_drawn_);
    idle_drawn_ = {};
    note_painted();
    Frame f{phone_.now(), idle_window_id_, gui::WindowKind::kIdle, false};
    for (auto& o : observers_) o(f);
  } catch (const GuestFault& e) {
    phone_.fault_at(e.what(), 0, kPhoneOwner);
  }
}

// Skipped while a redraw is under way, which redraw_depth_ counts.
void Gui::on_time(std::uint64_t) {
  // The clock moves on at each minute, messages or not.
  if (idle_current_ && is_on_top(idle_window_id_) && redraw_depth_ == 0) {
    try {
      update_idle_clock();
    } catch (const GuestFault& e) {
      phone_.fault_at(e.what(), 0, kPhoneOwner);
    }
  }
}

void Gui::update_idle_clock() {
  auto c = canvas();
  // update_clock returns the area it changed. An empty one ends the work here, so an unchanged
  // clock neither marks the screen as painted nor sends observers a frame.
  if (idle_->update_clock(c, fonts(), phone_.now()).empty()) return;
  note_painted();
  Frame f{phone_.now(), idle_window_id_, gui::WindowKind::kIdle, false};
  for (auto& o : observers_) o(f);
}

// Works from a list of ids taken beforehand, as removing windows changes the stack. Focus and
// painting wait until all of them are gone, so no window of this program is focused or painted on
// the way. A program that left no windows causes no repaint.
void Gui::on_unload(Program& p) {
  // The program's memory is gone by now: its windows are dropped without
  // reading their records or running their methods.
  auto ids = stack_.ids_of_owner(p.id);
  if (ids.empty()) return;
  for (int id : ids) remove_window(id, /*announce=*/false);
  phone_.fault_at("left " + std::to_string(ids.size()) + " windows open at unload", 0, p.id);
  try {
    // Focus is settled before the repaint, so the new top window is painted with it.
    focus_top();
    paint_top(true);
  } catch (const GuestFault& e) {
    phone_.fault_at(e.what(), 0, kPhoneOwner);
  }
}

}  // namespace phone
