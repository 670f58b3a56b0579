// A record's value as UTF-8 text and back:
//   texts (folder, text, password)  the text itself
//   int                             "15"
//   select                          the 0-based index, "1"; set also takes an item's text
//   position                        "x,y"
//   colour                          "r,g,b,a"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phone/lib/bcfg/record.h"
#include "phone/lib/bcfg/result.h"

namespace phone::bcfg {

std::string format_value(const Record& record, std::span<const std::uint8_t> value);

// Item texts of a selection, UTF-8; empty for other types.
std::vector<std::string> item_texts(const Record& record, std::span<const std::uint8_t> value);

// The value bytes for `text`, with the record's limits enforced. `current`
// is the present value; only the edited part changes (a selection keeps
// its items, a text is NUL-filled to its field's end).
Result<std::vector<std::uint8_t>> encode_value(const Record& record, std::span<const std::uint8_t> current,
                                               std::string_view text);

}  // namespace phone::bcfg
