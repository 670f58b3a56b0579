// The agent's secret fields, which the runner (and the tests' fixtures)
// tell the phone: the cookies the service hands out and the password
// parameter of the login query and the login link. The phone itself knows
// no program's names.
#pragma once

#include <string_view>

#include "phone/firmware/event_log.h"
#include "platform/session_cookies.h"

namespace qmphone {

inline constexpr std::string_view kAgentPasswordField = "pass";

inline void tell_agent_secrets(phone::EventLog& log) {
  for (const char* name : session_cookies::kLoginNames) log.add_secret_field(name, phone::secrets::FieldKind::kCookie);
  log.add_secret_field(kAgentPasswordField, phone::secrets::FieldKind::kQuery);
}

}  // namespace qmphone
