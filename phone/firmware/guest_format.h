// The printf-like formatting of FormatText and FormatWide, reading its
// arguments from the guest: %d %i %u %x %X %c %s %t %p %w %% with flags,
// width and precision. %s and %t insert 8-bit Windows-1251 text, %w a
// 16-bit string by its header.
#pragma once

#include <string>
#include <string_view>

#include "phone/services/service_args.h"

namespace phone {

class GuestTexts;

std::u16string format_guest(GuestTexts& texts, std::string_view format_cp1251, VarArgs& args);

}  // namespace phone
