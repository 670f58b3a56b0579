// The agent's secret fields, which the runner (and the tests' fixtures)
// tell the phone: the cookies the service hands out and the password
// parameter of the login query and the login link. The phone itself knows
// no program's names.
#pragma once

#include <array>
#include <string_view>

#include "phone/event_log.h"

namespace qmphone {

inline constexpr std::array<std::string_view, 4> kAgentCookieNames = {"remixpass", "remixmid", "remixchk",
                                                                      "remixsid"};
inline constexpr std::string_view kAgentPasswordField = "pass";

inline void tell_agent_secrets(phone::EventLog& log) {
  for (auto name : kAgentCookieNames) log.add_secret_field(name);
  log.add_secret_field(kAgentPasswordField);
}

}  // namespace qmphone
