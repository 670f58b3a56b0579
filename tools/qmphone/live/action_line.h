// One line of the script language without its time, as the page sends an
// action: parsed where the request comes in, and again in the phone's
// process, which gets the line itself over the run's channel.
#pragma once

#include <string>
#include <variant>

#include "tools/qmphone/script.h"

namespace qmphone::live {

// The action, or why the line is not one.
std::variant<Action, std::string> parse_action(const std::string& line);

}  // namespace qmphone::live
