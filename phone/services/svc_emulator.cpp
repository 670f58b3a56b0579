// The emulator's own services, which the firmware does not have: what a
// program under development needs from the phone around it.
#include "phone/firmware/guest_format.h"
#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

std::int32_t PhoneLog(Phone& phone, GuestText format, VarArgs varargs) {
  const std::u16string text = format_guest(phone.texts(), format.text, varargs);
  const Program* program = phone.programs().by_id(phone.current_owner());
  const std::string who = program ? program->name + ": " : std::string();
  // One timeline line for each line of the text; a closing newline ends the
  // last one rather than adding an empty one.
  std::u16string_view rest = text;
  do {
    const auto end = rest.find(u'\n');
    phone.log().add("program", who + u16_to_utf8(rest.substr(0, end)));
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
  } while (!rest.empty());
  return static_cast<std::int32_t>(text.size());
}

}  // namespace phone::svc
