// Addressing records by label path: the labels of the enclosing levels and
// of the record, joined by '/', e.g. "Подключение/Таймаут при подключении(сек.)".
// Top-level records have no prefix. When one level holds several records
// with the same label, "Label#N" (1-based) picks the N-th; a plain "Label"
// is "Label#1". Matching goes label by label against the record's own
// steps, so a label that itself contains '/' or '#' still matches.
#pragma once

#include <string_view>

#include "phone/lib/bcfg/record.h"

namespace phone::bcfg {

bool path_matches(const Record& record, std::string_view path);

}  // namespace phone::bcfg
