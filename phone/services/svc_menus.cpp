// List menus: the menus of phone/gui.
#include "phone/gui/gui.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

std::int32_t MenuCurrentItem(Phone& phone, gptr<void> menu_gui) { return phone.gui().menu_current_item(menu_gui.addr); }
void MenuSetItemIcon(Phone& phone, gptr<void> menu, std::int32_t index, std::int32_t icon) {
  phone.gui().menu_set_item_icon(menu.addr, index, icon);
}
// A hint after a refresh: nothing the programs rely on.
void MenuHint(Phone&) {}
gptr<WideHeader> MenuAllocText(Phone& phone, gptr<void> menu, std::int32_t capacity) {
  return phone.gui().menu_alloc_text(menu.addr, capacity);
}
void MenuSetIconArray(Phone& phone, gptr<void> menu, gptr<void> item, gptr<gptr<char>> icons) {
  phone.gui().menu_set_icon_array(menu.addr, item.addr, icons.addr);
}
std::int32_t MenuCreate(Phone& phone, std::int32_t, std::int32_t, gptr<const MenuDesc> desc,
                        gptr<const MenuHeader> header, std::int32_t start, std::int32_t count, gptr<void> user) {
  return phone.gui().create_menu(desc.addr, header.addr, start, count, user.addr);
}
void MenuSetItemText(Phone& phone, gptr<void> menu, gptr<void> item, gptr<WideHeader> line1, gptr<WideHeader> line2,
                     std::int32_t index) {
  phone.gui().menu_set_item_text(menu.addr, item.addr, line1.addr, line2.addr, index);
}
gptr<void> MenuAllocItem(Phone& phone, gptr<void> menu) { return phone.gui().menu_alloc_item(menu.addr); }

}  // namespace phone::svc
