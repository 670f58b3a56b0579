// Screen metrics, as table entries, and message boxes.
#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/devices/gui/screen_metrics.h"
#include "phone/services/services.h"

namespace phone::svc {

// Gives programs the fixed sizes of the screen and its bars, and turns message boxes into log
// lines.
std::int32_t ScreenWidth(Phone&) { return kScreenWidth; }
std::int32_t ScreenHeight(Phone&) { return kScreenHeight; }
std::int32_t HeaderHeight(Phone&) { return kHeaderHeight; }
std::int32_t SoftKeyBarHeight(Phone&) { return kSoftKeyBarHeight; }

// No window opens and nothing waits for a key: the text is logged as UTF-8 and 0 is returned at
// once.
std::int32_t ShowMessage(Phone& phone, std::int32_t, GuestText text) {
  phone.log().add("message", cp1251_to_utf8(text.text));
  return 0;
}

}  // namespace phone::svc
