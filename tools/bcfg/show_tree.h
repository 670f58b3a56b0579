// The records of a settings file as a tree by level, one record a line:
// offset, label (as it is addressed within its level), value, type, limits.
#pragma once

#include <ostream>

#include "phone/lib/bcfg/settings_file.h"

namespace bcfg_cli {

// Password values are shown masked; `bcfg get` prints them.
void print_tree(const phone::bcfg::SettingsFile& file, std::ostream& out);

}  // namespace bcfg_cli
