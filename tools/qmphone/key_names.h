// The phone's keys by name, for scripts: a name or a plain key code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmphone {

// "left-soft", "up", "red" ... or a decimal code 0..255. Names are matched
// without regard to letter case.
std::optional<int> key_code(std::string_view name_or_code);

// The names key_code knows, for error messages.
std::string key_name_list();

}  // namespace qmphone
