// Windows and the screen: the window stack of phone/gui.
#include "phone/devices/gui/gui.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

std::int32_t IdleCheck(Phone& phone) { return phone.gui().idle_check(); }
std::int32_t IsGuiOnTop(Phone& phone, std::int32_t id) { return phone.gui().is_on_top(id) ? 1 : 0; }
std::int32_t CreateGui(Phone& phone, gptr<GuiRecord> gui) { return phone.gui().create_window(gui.addr); }
void RedrawTop(Phone& phone) { phone.gui().redraw_top(); }
gptr<GuiRecord> TopGui(Phone& phone) { return phone.gui().top_record(); }
// The firmware's focus hint: nothing the programs rely on.
void FocusHint(Phone&) {}
gptr<std::uint16_t> ScreenBufferAddress(Phone& phone) { return phone.gui().screen_address(); }

}  // namespace phone::svc

namespace phone::svc {

// Closes one of the calling program's own windows by the normal path, as
// when its key method returns 1. Used when a program shuts down with windows
// still open; another program's window is refused.
std::int32_t CloseGui(Phone& phone, std::int32_t gui_id) {
  for (const auto& w : phone.gui().windows()) {
    if (w.id != gui_id) continue;
    if (w.owner != phone.current_owner()) return -1;
    return phone.gui().close_window(gui_id) ? 0 : -1;
  }
  return -1;
}

}  // namespace phone::svc
