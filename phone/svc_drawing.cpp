// Drawing: not landed yet; each call is a reported fault with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

// The # operator turns the argument into a string, so the fault carries the service's name as
// written. The macro uses a variable called phone, which is why that is the one parameter the
// functions below name.
#define QM_NOT_YET(name) phone.unimplemented(#name)

std::int32_t DrawImageFile(Phone& phone, std::int32_t, std::int32_t, GuestText) { QM_NOT_YET(DrawImageFile); return -1; }
void DrawObjectRender(Phone& phone, gptr<DrawObject>) { QM_NOT_YET(DrawObjectRender); }
// The result is a null guest address, so there is no colour for the caller to read.
gptr<Color> PaletteColor(Phone& phone, std::int32_t) { QM_NOT_YET(PaletteColor); return 0; }
// The rectangle is not written: its fields keep whatever the caller had in them.
void RectFromXYWH(Phone& phone, gptr<Rect>, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { QM_NOT_YET(RectFromXYWH); }
void DrawObjectSetColors(Phone& phone, gptr<DrawObject>, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawObjectSetColors); }
void DrawText(Phone& phone, gptr<WideHeader>, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawText); }
void DrawRoundedFrame(Phone& phone, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawRoundedFrame); }
void DrawObjectSetImage(Phone& phone, gptr<DrawObject>, gptr<const Rect>, std::int32_t, gptr<const ImageHeader>) { QM_NOT_YET(DrawObjectSetImage); }
// Height and width both come back as 0, so a layout that adds them up does not advance.
std::int32_t FontHeight(Phone& phone, std::int32_t) { QM_NOT_YET(FontHeight); return 0; }
std::int32_t TextWidth(Phone& phone, gptr<WideHeader>, std::int32_t) { QM_NOT_YET(TextWidth); return 0; }

}  // namespace phone::svc
