// Windows and the screen: the window stack of phone/gui.
#include "phone/gui/gui.h"
#include "phone/phone.h"
#include "phone/services.h"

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
