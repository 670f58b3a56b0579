// What --version prints for each of the tools: its name, the version and
// the commit it was built from, as the build found it.
#pragma once

#include <string>
#include <string_view>

namespace qm_command_line {

// "qmphone 0.1.0, built from commit 36c5657a1b2c (with local changes)"
std::string version_text(std::string_view tool);

}  // namespace qm_command_line
