/*
 * Answers all questions about fault names from one table, so parsing, printing and the help text
 * agree.
 */
#include "tools/qmservice/fault.h"

#include <array>

namespace qmservice {
namespace {

// The size must match the rows: one row short would leave an entry of Fault::None with empty
// texts, and one too many does not compile.
constexpr std::array<FaultName, 8> kNames{{
    {Fault::None, "none", "", "no fault: every request is answered"},
    {Fault::Refuse, "refuse", "", "connections are refused; the port stays held (until cleared)"},
    {Fault::ResetMidAnswer, "reset", "", "half the answer, then a reset"},
    {Fault::Stall, "stall", "", "the request is read and never answered"},
    {Fault::Dribble, "dribble", "", "the answer goes out one byte per write"},
    {Fault::Oversize, "oversize", "", "a valid feed answer longer than the agent's buffer"},
    {Fault::ErrorPage, "error-page", "", "a 500 error page instead of any answer"},
    {Fault::LoginWithoutCookies, "no-cookies", "login-without-cookies",
     "a successful login answer without its cookies; the session stays as it was"},
}};

}  // namespace

std::span<const FaultName> fault_names() { return kNames; }

std::string_view fault_name(Fault fault) {
  for (const FaultName& row : kNames) {
    if (row.fault == fault) return row.name;
  }
  return "unknown";
}

std::optional<Fault> fault_from_name(std::string_view name) {
  // Rows without an alias hold an empty one, so an empty name would otherwise match the first row
  // and come back as Fault::None.
  if (name.empty()) return std::nullopt;
  for (const FaultName& row : kNames) {
    if (row.name == name || row.alias == name) return row.fault;
  }
  return std::nullopt;
}

std::string fault_name_list() {
  std::string text;
  for (const FaultName& row : kNames) {
    if (!text.empty()) text += ", ";
    text += row.name;
    // The last row comes out as "no-cookies (or login-without-cookies)".
    if (!row.alias.empty()) {
      text += " (or ";
      text += row.alias;
      text += ')';
    }
  }
  return text;
}

std::string fault_help() {
  std::string text;
  for (const FaultName& row : kNames) {
    std::string name(row.name);
    // Pads the name to a 12-character column. The longest names have 10; resize would cut one
    // longer than 12.
    name.resize(12, ' ');
    text += "  " + name + std::string(row.what) + "\n";
    if (!row.alias.empty()) text += "  " + std::string(12, ' ') + "(also: " + std::string(row.alias) + ")\n";
  }
  return text;
}

}  // namespace qmservice
