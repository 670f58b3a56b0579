// Texts in fixed fields: a label, an item, a text value. A field need not
// hold a terminator, so nothing here reads past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "phone/lib/bcfg/result.h"

namespace phone::bcfg {

// The bytes before the first NUL, or the whole field when it has none.
std::string_view field_text(std::span<const std::uint8_t> field);
bool has_terminator(std::span<const std::uint8_t> field);

// UTF-8 to Windows-1251, refusing what cannot be represented instead of
// substituting: bad UTF-8, characters without a Windows-1251 form, NUL.
Result<std::string> to_cp1251_exact(std::string_view utf8);

}  // namespace phone::bcfg
