// The agent's settings file as the page shows it: the records by level, as
// `bcfg show` lists them, each with the label path an `edit` line
// addresses it by and the limits the editor enforces. A password's value
// is never in it, only whether one is set.
#pragma once

#include <string>

#include "phone/lib/bcfg/settings_file.h"

namespace qmphone::live {

// {"file": "4:\\ZBin\\etc\\...", "records": [{"path", "name", "depth",
// "type", "min", "max", "value" | "set", "items"}...]}
std::string settings_tree_json(const std::string& guest_path_utf8, const phone::bcfg::SettingsFile& file);

// When the file is missing or broken: {"file": ..., "error": why}.
std::string settings_error_json(const std::string& guest_path_utf8, const std::string& why);

}  // namespace qmphone::live
