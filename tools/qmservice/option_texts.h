#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/qmservice/account_book.h"
#include "tools/qmservice/fault.h"

namespace qmservice {

// Texts of the qmservice command line. Each parser gives nothing for a
// text it does not accept.

struct AccountOption {
  std::string email, password;
};
// "EMAIL:PASSWORD"; the password is everything after the first ':' and may
// be empty, the e-mail may not.
std::optional<AccountOption> parse_account_option(std::string_view text);

struct CountersOption {
  std::string email;  // empty: every account
  Counters counters;  // keys not named are 0
};
// "[EMAIL:]KEY=N[,KEY=N]..." with KEY one of messages, friends, events,
// photos, videos, groups and N a decimal int, e.g. "a@b.example:messages=3".
std::optional<CountersOption> parse_counters_option(std::string_view text);
// The keys for a reader: "messages, friends, events, photos, videos or groups".
std::string counter_name_list();

struct FaultOption {
  Fault fault = Fault::None;
  int count = -1;
};
// "NAME[:COUNT]" with a fault_name() and COUNT >= 0.
std::optional<FaultOption> parse_fault_option(std::string_view text);

}  // namespace qmservice
