// The life of a window: creation, focus, keys, redraw and closing. Every
// call into a program may open or close windows itself, so windows are
// looked up by id again after each one.
#include <algorithm>

#include "phone/devices/gui/gui.h"
#include "phone/devices/gui/idle_screen.h"
#include "phone/devices/gui/menu.h"
#include "phone/devices/gui/menu_drawing.h"
#include "phone/phone.h"

namespace phone {

namespace {
const char* kind_word(gui::WindowKind k) { return k == gui::WindowKind::kMenu ? "menu" : "window"; }
}  // namespace

// Record and method table are checked before the stack is touched. A record may belong to one open
// window only, since by_record finds windows by it. The create method runs with the window on the
// stack but before it has focus or a picture.
int Gui::create_window(std::uint32_t record) {
  auto& mem = phone_.memory();
  mem.check(record, sizeof(GuiRecord), "window record");
  auto rec = mem.read<GuiRecord>(record);
  mem.check(rec.methods.addr, sizeof(GuiMethods), "window method table");
  if (stack_.by_record(record)) {
    phone_.fault("CreateGui with the record of a window that is open");
    return 0;
  }
  gui::Window w;
  w.id = stack_.next_id();
  w.kind = gui::WindowKind::kCanvas;
  w.record = record;
  w.owner = phone_.current_owner();
  w.program = program_name(w.owner);
  int id = w.id;
  std::string opened = "window " + std::to_string(id) + " of " + w.program + " opened";
  // The old top loses its focus first, so its unfocus method runs before the new window's create
  // method.
  if (gui::Window* below = stack_.top()) set_focus(below->id, false);
  stack_.push(std::move(w));
  phone_.log().add("window", opened);
  auto methods = mem.read<GuiMethods>(rec.methods.addr);
  if (methods.create) phone_.call(methods.create.addr, {record}, "a window's create method");
  top_changed_ = true;
  focus_top();
  paint_top(true);
  return id;
}

// Does nothing when the state is already right, so a program's focus methods run only on real
// changes. Menus and the idle screen just carry the flag.
void Gui::set_focus(int id, bool focused) {
  gui::Window* w = stack_.find(id);
  if (!w || w->focused == focused) return;
  // The flag is set before the program is called, so a nested request for the same state ends at
  // the check above.
  w->focused = focused;
  if (w->kind != gui::WindowKind::kCanvas) return;
  std::uint32_t record = w->record;
  auto& mem = phone_.memory();
  auto rec = mem.read<GuiRecord>(record);
  auto methods = mem.read<GuiMethods>(rec.methods.addr);
  auto fn = focused ? methods.focus : methods.unfocus;
  if (fn) phone_.call(fn.addr, {record}, focused ? "a window's focus method" : "a window's unfocus method");
}

// The ids are gathered first because an unfocus method can change the stack, which must not happen
// while it is being walked. A top window closed meanwhile is ignored by set_focus.
void Gui::focus_top() {
  int top = top_id();
  std::vector<int> others;
  for (const auto& w : stack_.list())
    if (w.id != top && w.focused) others.push_back(w.id);
  for (int id : others) set_focus(id, false);
  if (top) set_focus(top, true);
}

// Answers false for an unknown id, for the idle screen, and for a window whose closing is already
// under way.
bool Gui::close_window(int id) {
  gui::Window* w = stack_.find(id);
  if (!w || w->kind == gui::WindowKind::kIdle || closing_.count(id)) return false;
  // A close or release method may ask to close its own window; this mark stops the second attempt
  // from running the methods again.
  closing_.insert(id);
  if (w->kind == gui::WindowKind::kCanvas) {
    std::uint32_t record = w->record;
    auto& mem = phone_.memory();
    auto methods = mem.read<GuiMethods>(mem.read<GuiRecord>(record).methods.addr);
    if (methods.close) phone_.call(methods.close.addr, {record}, "a window's close method");
    // The record is read again: the close method may have changed it.
    if (mem.valid(record, sizeof(GuiRecord))) {
      auto rec = mem.read<GuiRecord>(record);
      if (mem.valid(rec.methods.addr, sizeof(GuiMethods))) {
        auto release = mem.read<GuiMethods>(rec.methods.addr).release;
        if (release) phone_.call(release.addr, {record, rec.release_fn.addr}, "a window's release method");
      }
    }
  }
  // The window leaves the stack only after its methods have run, so they can still refer to it as
  // an open window.
  remove_window(id, /*announce=*/true);
  closing_.erase(id);
  focus_top();
  paint_top(true);
  // Posted last, when the window is gone and the new top has been focused and drawn; the message
  // carries the closed window's id.
  phone_.post_message(kMsgGuiClosed, 0, static_cast<std::uint32_t>(id));
  return true;
}

// Only takes the window off the stack: no program method, focus change or repaint happens here.
// The log text is built first because the window's data goes with the removal.
void Gui::remove_window(int id, bool announce) {
  gui::Window* w = stack_.find(id);
  if (!w) return;
  std::string what = std::string(kind_word(w->kind)) + " " + std::to_string(id) + " of " + w->program + " closed";
  if (!announce) what += " at unload";
  // A menu's record is freed here together with its item blocks; the record of a program's own
  // window is not.
  if (w->menu) {
    w->menu->release(phone_.heap());
    phone_.heap().free(w->record);
  }
  stack_.remove(id);
  top_changed_ = true;
  phone_.log().add("window", what);
}

void Gui::redraw_top() { paint_top(false, /*keep_idle_picture=*/true); }

void Gui::paint_top(bool top_changed, bool keep_idle_picture) {
  // A redraw method that asks for a redraw gets none: it is drawing already.
  if (redraw_depth_ > 0) return;
  gui::Window* w = stack_.top();
  if (!w) return;
  // The guard below lowers the count on each way out, including the early return for the idle
  // screen and an exception from a program call. A count left raised would block later painting.
  ++redraw_depth_;
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{redraw_depth_};
  int id = w->id;
  gui::WindowKind kind = w->kind;
  switch (kind) {
    case gui::WindowKind::kIdle: {
      // What programs wrote onto the idle screen (the agent's counters) is
      // part of its picture: a redraw asked for between messages keeps it.
      // The whole picture is painted when the idle screen comes back on top.
      if (keep_idle_picture && idle_current_ && !top_changed && !top_changed_) return;
      auto c = canvas();
      idle_->draw(c, fonts(), phone_.now());
      note_painted();
      idle_current_ = true;
      // The full picture has just covered whatever programs drew, so no area is left to restore.
      idle_drawn_ = {};
      idle_restore_pending_ = false;
      break;
    }
    case gui::WindowKind::kMenu:
      // Another picture is about to cover the idle screen, so its next paint must be a full one.
      idle_current_ = false;
      paint_menu(id);
      break;
    case gui::WindowKind::kCanvas: {
      idle_current_ = false;
      std::uint32_t record = w->record;
      auto& mem = phone_.memory();
      auto methods = mem.read<GuiMethods>(mem.read<GuiRecord>(record).methods.addr);
      if (methods.redraw) phone_.call(methods.redraw.addr, {record}, "a window's redraw method");
      break;
    }
  }
  // The member flag brings in openings and closings noted since the last frame, even when this
  // caller passed false.
  Frame f{phone_.now(), id, kind, top_changed || top_changed_};
  top_changed_ = false;
  for (auto& o : observers_) o(f);
}

// Only the top window gets the key. The idle screen ignores it, and without a block for the key
// message it is dropped.
void Gui::deliver_key(std::uint32_t msg_addr) {
  gui::Window* w = stack_.top();
  if (!w || !key_msg_) return;
  int id = w->id;
  if (w->kind == gui::WindowKind::kMenu) {
    menu_key(id, msg_addr);
    return;
  }
  if (w->kind != gui::WindowKind::kCanvas) return;
  std::uint32_t record = w->record;
  auto& mem = phone_.memory();
  auto methods = mem.read<GuiMethods>(mem.read<GuiRecord>(record).methods.addr);
  if (!methods.onkey) return;
  GuiMsg gm{};
  gm.gui = record;
  gm.msg = msg_addr;
  // Menus and windows share this one block, so its contents hold only until the next key is
  // delivered.
  mem.write(key_msg_, gm);
  auto r = phone_.call(methods.onkey.addr, {record, key_msg_}, "a window's key method");
  // Only an answer of exactly 1 closes the window; a call that gives no result leaves it open.
  if (r && *r == 1) close_window(id);
}

}  // namespace phone
