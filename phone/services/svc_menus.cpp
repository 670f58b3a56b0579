// List menus: the program's item handler builds each item through these
// services; the window and its drawing are phone/gui's.
#include <algorithm>

#include "phone/devices/gui/gui.h"
#include "phone/devices/gui/menu.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

namespace {
// Builds list menus for the programs. MenuCreate makes a guest window record and has the gui open
// a menu on it; the other calls look that menu up with menu_at and give up quietly when it returns
// none. Item records and texts are allocated under the phone's owner, not the program's, and
// handed to the menu through own.
constexpr std::uint32_t kItemRecordSize = 16;
constexpr int kMaxMenuText = 1024;
}  // namespace

std::int32_t MenuCreate(Phone& phone, std::int32_t, std::int32_t, gptr<const MenuDesc> desc,
                        gptr<const MenuHeader> header, std::int32_t start, std::int32_t count, gptr<void> user) {
  auto& mem = phone.memory();
  // Both checks come before the allocation, while there is no record yet to give back. The header
  // may be null, the descriptor may not.
  mem.check(desc.addr, sizeof(MenuDesc), "menu descriptor");
  if (header) mem.check(header.addr, sizeof(MenuHeader), "menu header");
  std::uint32_t record = phone.heap().alloc(sizeof(GuiRecord), kPhoneOwner);
  // With no room on the heap the program gets 0 and no menu is opened.
  if (!record) return 0;
  mem.fill(record, 0, sizeof(GuiRecord));
  GuiRecord rec{};
  rec.definition = desc.addr;
  rec.state = 1;
  mem.write(record, rec);
  return phone.gui().open_menu(record, desc.addr, header.addr, start, count, user.addr);
}

gptr<void> MenuAllocItem(Phone& phone, gptr<void> menu) {
  gui::Menu* m = phone.gui().menu_at(menu.addr, "MenuAllocItem");
  if (!m) return 0;
  std::uint32_t item = phone.heap().alloc(kItemRecordSize, kPhoneOwner);
  if (!item) return 0;
  phone.memory().fill(item, 0, kItemRecordSize);
  m->own(item);
  // The record is attached to the item now being built, if there is one. Otherwise the menu still
  // owns it, and MenuSetItemText can attach it later.
  if (gui::MenuItem* it = m->item(m->building())) it->item = item;
  return item;
}

gptr<WideHeader> MenuAllocText(Phone& phone, gptr<void> menu, std::int32_t capacity) {
  gui::Menu* m = phone.gui().menu_at(menu.addr, "MenuAllocText");
  if (!m) return 0;
  // The capacity is brought into 0 to 1024 without a fault: -5 becomes 0 and 5000 becomes 1024.
  std::uint32_t text =
      phone.texts().alloc_wide(static_cast<std::uint32_t>(std::clamp(capacity, 0, kMaxMenuText)), kPhoneOwner);
  if (text) m->own(text);
  return text;
}

void MenuSetItemText(Phone& phone, gptr<void> menu, gptr<void> item, gptr<WideHeader> line1, gptr<WideHeader> line2,
                     std::int32_t index) {
  gui::Menu* m = phone.gui().menu_at(menu.addr, "MenuSetItemText");
  if (!m) return;
  gui::MenuItem* it = m->item(index);
  // An index with no item is a fault here, while MenuSetItemIcon ignores it.
  if (!it) {
    phone.fault("MenuSetItemText for item " + std::to_string(index) + " of a menu of " + std::to_string(m->count()));
    return;
  }
  // A null item keeps the record attached earlier. The two lines are replaced each time, so a null
  // line clears the old one.
  if (item) it->item = item.addr;
  it->line1 = line1.addr;
  it->line2 = line2.addr;
}

void MenuSetIconArray(Phone& phone, gptr<void> menu, gptr<void> item, gptr<gptr<char>> icons) {
  if (gui::Menu* m = phone.gui().menu_at(menu.addr, "MenuSetIconArray")) m->set_icons(item.addr, icons.addr);
}

void MenuSetItemIcon(Phone& phone, gptr<void> menu, std::int32_t index, std::int32_t icon) {
  gui::Menu* m = phone.gui().menu_at(menu.addr, "MenuSetItemIcon");
  if (!m) return;
  if (gui::MenuItem* it = m->item(index)) it->icon = icon;
}

// A result of 0 also covers the case where no menu was found.
std::int32_t MenuCurrentItem(Phone& phone, gptr<void> menu_gui) {
  gui::Menu* m = phone.gui().menu_at(menu_gui.addr, "MenuCurrentItem");
  return m ? m->current() : 0;
}

// A hint after a refresh: nothing the programs rely on.
void MenuHint(Phone&) {}

}  // namespace phone::svc
