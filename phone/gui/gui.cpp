// The window system's construction, its hooks into the phone and the
// screen it paints.
#include "phone/gui/gui.h"

#include "phone/gui/idle_screen.h"
#include "phone/gui/image_cache.h"
#include "phone/gui/menu.h"
#include "phone/gui/palette.h"
#include "phone/gui/screen.h"
#include "phone/phone.h"

namespace phone {

// The idle window goes onto the stack before the hooks are registered and the first picture is
// painted, because both on_message and paint_top work on the top of the stack.
Gui::Gui(Phone& phone)
    : phone_(phone),
      screen_(std::make_unique<gui::Screen>(phone)),
      palette_(std::make_unique<gui::Palette>(phone)),
      images_(std::make_unique<gui::ImageCache>(phone)),
      idle_(std::make_unique<gui::IdleScreen>(phone)) {
  // One guest-side message block is allocated up front and kept for the object's lifetime. It
  // stays 0 when the heap is exhausted, so users have to test it. Clearing is needed because the
  // heap fills fresh blocks with 0xCD.
  key_msg_ = phone_.heap().alloc(sizeof(GuiMsg), kPhoneOwner);
  if (key_msg_) phone_.memory().fill(key_msg_, 0, sizeof(GuiMsg));

  gui::Window idle;
  idle.id = stack_.next_id();
  idle.kind = gui::WindowKind::kIdle;
  idle.record = idle_->record();
  idle.owner = kPhoneOwner;
  idle.program = "phone";
  idle.focused = true;
  // The id exists in two places: here, to recognise the idle window on top, and in the idle
  // machine's record, where programs look it up.
  idle_window_id_ = stack_.push(idle).id;
  idle_->set_window_id(idle_window_id_);

  // Both hooks capture a plain pointer to this object, so neither may run after it is destroyed.
  phone_.dispatcher().add_message_hook([this](const Message& m, std::uint32_t addr) { on_message(m, addr); });
  phone_.programs().add_unload_hook([this](Program& p) { on_unload(p); });
  paint_top(false);
}

// Only menu windows have their records freed here, after the menu has released what it holds. The
// idle window's record belongs to IdleScreen, which frees it in its own destructor, so freeing it
// here too would be a double free.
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
std::vector<std::uint16_t> Gui::screen_pixels() const { return screen_->pixels(); }
std::uint16_t Gui::pixel(int x, int y) const { return screen_->pixel(x, y); }
bool Gui::save_screenshot(const std::filesystem::path& file) const { return screen_->save_png(file); }
std::uint64_t Gui::screen_generation() const { return screen_->generation(); }
void Gui::note_painted() { screen_->touch(); }
std::uint32_t Gui::palette_colour(int index) const { return palette_->address_of(index); }

// Returns null when the fonts cannot be loaded, and callers must cope: the idle screen then paints
// its wallpaper without text. Loading is tried again on each call, but the failure is logged only
// once.
const display::FontSet* Gui::fonts() {
  try {
    return &display::shared_font_set();
  } catch (const display::FontError& e) {
    if (!font_failed_) phone_.log().add("display", std::string("no font, texts are not drawn: ") + e.what());
    font_failed_ = true;
    return nullptr;
  }
}

// ----------------------------------------------------------------- queries

std::vector<Gui::WindowInfo> Gui::windows() const {
  // A copy in stack order, with the top window last, so it stays valid when the stack changes
  // afterwards.
  std::vector<WindowInfo> out;
  for (const auto& w : stack_.list()) out.push_back({w.id, w.kind, w.record, w.owner, w.program, w.focused});
  return out;
}

int Gui::top_id() const { return stack_.list().empty() ? 0 : stack_.list().back().id; }

std::uint32_t Gui::top_record() const { return stack_.list().empty() ? 0 : stack_.list().back().record; }

// Id 0 is refused because top_id() answers 0 for an empty stack, which would otherwise count as a
// match.
bool Gui::is_on_top(int id) const { return id != 0 && top_id() == id; }

int Gui::idle_machine_id() const { return idle_->machine_id(); }

void Gui::add_frame_observer(std::function<void(const Frame&)> observer) { observers_.push_back(std::move(observer)); }

// An owner that is no longer loaded still gets a printable name, such as "program 7" for id 7.
std::string Gui::program_name(int owner) {
  if (owner == kPhoneOwner) return "phone";
  Program* p = phone_.programs().by_id(owner);
  return p ? p->name : "program " + std::to_string(owner);
}

// ------------------------------------------------------------------- hooks

void Gui::on_message(const Message& msg, std::uint32_t msg_addr) {
  // A guest fault ends the handling of this message and is recorded under the phone's id instead
  // of travelling on into the dispatcher. If delivering the key faults, the idle repaint below is
  // skipped too.
  try {
    if (msg.code == kMsgKeyPress) deliver_key(msg_addr);
    // The idle screen is painted afresh before the machines see the
    // message, so whatever programs draw on it while they handle the
    // message stays on top of the wallpaper until the next one.
    if (is_on_top(idle_window_id_)) paint_top(false);
  } catch (const GuestFault& e) {
    phone_.fault_at(e.what(), 0, kPhoneOwner);
  }
}

void Gui::on_unload(Program& p) {
  // The program's memory is gone by now: its windows are dropped without
  // reading their records or running their methods.
  auto ids = stack_.ids_of_owner(p.id);
  // A program that closed all its windows leaves no fault entry and causes no repaint.
  if (ids.empty()) return;
  // The ids were collected beforehand, so removing windows does not disturb the list being walked.
  for (int id : ids) remove_window(id, /*announce=*/false);
  phone_.fault_at("left " + std::to_string(ids.size()) + " windows open at unload", 0, p.id);
  try {
    // The removed windows may have been on top, so whichever window is there now gets the focus
    // before it is painted. A fault in this step is charged to the phone, not to the unloaded
    // program.
    focus_top();
    paint_top(true);
  } catch (const GuestFault& e) {
    phone_.fault_at(e.what(), 0, kPhoneOwner);
  }
}

}  // namespace phone
