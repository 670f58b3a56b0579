// Windows and the screen: not landed yet; each call is a reported fault with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

#define QM_NOT_YET(name) phone.unimplemented(#name)

std::int32_t IdleCheck(Phone& phone) { QM_NOT_YET(IdleCheck); return 1; }
std::int32_t IsGuiOnTop(Phone& phone, std::int32_t) { QM_NOT_YET(IsGuiOnTop); return 0; }
std::int32_t CreateGui(Phone& phone, gptr<GuiRecord>) { QM_NOT_YET(CreateGui); return 0; }
void RedrawTop(Phone& phone) { QM_NOT_YET(RedrawTop); }
gptr<GuiRecord> TopGui(Phone& phone) { QM_NOT_YET(TopGui); return 0; }
void FocusHint(Phone& phone) { QM_NOT_YET(FocusHint); }
gptr<std::uint16_t> ScreenBufferAddress(Phone& phone) { QM_NOT_YET(ScreenBufferAddress); return 0; }

}  // namespace phone::svc
