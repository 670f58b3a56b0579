// List menus: creation, the items the program's item handler builds through
// the menu services, keys that move the current item, and painting.
#include <algorithm>

#include "phone/devices/gui/gui.h"
#include "phone/devices/gui/image_cache.h"
#include "phone/devices/gui/menu.h"
#include "phone/devices/gui/menu_drawing.h"
#include "phone/phone.h"

namespace phone {

// The menu goes onto the stack before its create hook runs, so the hook can already reach it by
// its record through menu_at. The first picture comes last and builds the items. The id is
// returned even when the hook has closed the menu again.
int Gui::open_menu(std::uint32_t record, std::uint32_t desc, std::uint32_t header, int start, int count,
                   std::uint32_t user) {
  gui::Window w;
  w.id = stack_.next_id();
  w.kind = gui::WindowKind::kMenu;
  w.record = record;
  w.owner = phone_.current_owner();
  w.program = program_name(w.owner);
  w.menu = std::make_shared<gui::Menu>(record, desc, header, count, start, user);
  // The id and the log text are taken now because the push below moves the window away.
  int id = w.id;
  std::string opened = "menu " + std::to_string(id) + " of " + w.program + " opened";
  if (gui::Window* below = stack_.top()) set_focus(below->id, false);
  stack_.push(std::move(w));
  phone_.log().add("window", opened);
  call_menu_hook(id, gui::kMenuEventCreate);
  top_changed_ = true;
  // The hook may have opened or closed windows, so focus goes to whatever is on top now, not
  // necessarily to this menu.
  focus_top();
  paint_top(true);
  return id;
}

gui::Menu* Gui::menu_at(std::uint32_t record, const char* service) {
  gui::Window* w = stack_.by_record(record);
  if (w && w->menu) return w->menu.get();
  phone_.fault(std::string(service) + " with " + phone_.describe_address(record) + ", which is not an open menu");
  return nullptr;
}

// The descriptor is read from guest memory at each event, so a hook the program has changed since
// takes effect. The hook may close the menu; callers must look the id up again afterwards.
void Gui::call_menu_hook(int id, int event) {
  gui::Window* w = stack_.find(id);
  if (!w || !w->menu) return;
  auto desc = phone_.memory().read<MenuDesc>(w->menu->desc());
  if (desc.ghook) phone_.call(desc.ghook.addr, {w->record, static_cast<std::uint32_t>(event)}, "a menu's hook");
}

void Gui::rebuild_items(int id) {
  gui::Window* w = stack_.find(id);
  if (!w || !w->menu) return;
  // The menu asks for its items at each picture, so changed counts show;
  // the lines of the last picture go first.
  std::shared_ptr<gui::Menu> menu = w->menu;
  // The copied pointer and record outlive the window: an item handler may close this menu, and the
  // building index is still reset after the loop.
  std::uint32_t record = w->record;
  menu->release(phone_.heap());
  auto desc = phone_.memory().read<MenuDesc>(menu->desc());
  if (!desc.item_handler) return;
  for (int i = 0; i < menu->count(); ++i) {
    menu->set_building(i);
    auto r = phone_.call(desc.item_handler.addr, {record, static_cast<std::uint32_t>(i)}, "a menu's item handler");
    if (!r || !stack_.find(id)) break;  // a handler that faults would fault for every item
  }
  menu->set_building(-1);
}

// Items are built before the redraw hook runs, so the hook finds them in place. Both steps call
// the program, hence the fresh lookup; a menu closed meanwhile is not drawn.
void Gui::paint_menu(int id) {
  rebuild_items(id);
  call_menu_hook(id, gui::kMenuEventRedraw);
  gui::Window* w = stack_.find(id);
  if (!w || !w->menu) return;
  auto c = canvas();
  gui::draw_menu(phone_, c, fonts(), *images_, *w->menu);
  note_painted();
}

// The program's key handler sees the key first, and its answer 1 closes the menu. With another
// answer, or no handler, the up and down keys still move the current item.
void Gui::menu_key(int id, std::uint32_t msg_addr) {
  gui::Window* w = stack_.find(id);
  if (!w || !w->menu) return;
  auto& mem = phone_.memory();
  std::uint32_t record = w->record;
  auto desc = mem.read<MenuDesc>(w->menu->desc());
  if (desc.onkey) {
    GuiMsg gm{};
    gm.gui = record;
    gm.msg = msg_addr;
    mem.write(key_msg_, gm);
    auto r = phone_.call(desc.onkey.addr, {record, key_msg_}, "a menu's key handler");
    if (r && *r == 1) {
      close_window(id);
      return;
    }
  }
  // The handler may have closed the menu or opened a window over it; then the key must not move an
  // item nobody sees.
  w = stack_.find(id);
  if (!w || !w->menu || !is_on_top(id)) return;
  int key = static_cast<int>(mem.read<Message>(msg_addr).submess);
  int delta = key == keys::kUp ? -1 : key == keys::kDown ? 1 : 0;
  // At the ends move() answers false: with 3 items and item 2 current, a down key stays at 2, and
  // neither hook nor repaint follows.
  if (delta == 0 || !w->menu->move(delta)) return;
  call_menu_hook(id, gui::kMenuEventMove);
  paint_top(false);
}

// Shows the items left by the last picture; no item handler is run for it. A line that cannot be
// read comes back empty.
std::optional<Gui::MenuView> Gui::menu_view(int id) {
  gui::Window* w = stack_.find(id);
  if (!w || !w->menu) return std::nullopt;
  MenuView v;
  v.current = w->menu->current();
  v.count = w->menu->count();
  auto read = [&](std::uint32_t h) -> std::u16string {
    // Only the header is checked here; reading the text behind it can still fault, which the catch
    // turns into an empty line.
    if (!h || !phone_.memory().valid(h, sizeof(WideHeader))) return {};
    try {
      return phone_.texts().read_wide(h);
    } catch (const GuestFault&) {
      return {};
    }
  };
  for (const auto& it : w->menu->items()) v.items.push_back({read(it.line1), read(it.line2), it.icon});
  return v;
}

}  // namespace phone
