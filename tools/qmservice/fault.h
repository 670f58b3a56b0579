#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmservice {

// Misbehaviours the peer can put on. Connection faults (Refuse,
// ResetMidAnswer, Stall, Dribble) act on the socket; the others change the
// answer the HTTP layer gives.
enum class Fault {
  None,
  Refuse,               // connections are refused: the port is held but not listening
  ResetMidAnswer,       // part of the answer, then a reset
  Stall,                // the request is read and never answered
  Dribble,              // the answer goes out one byte per write
  Oversize,             // a valid feed answer longer than the agent's buffer
  ErrorPage,            // an error page instead of any answer
  LoginWithoutCookies,  // a successful login answer without a cookie
};

// One row of the table of names that the command line, the runner's
// scripts and the request log all use.
struct FaultName {
  Fault fault;
  std::string_view name;
  std::string_view alias;  // an older spelling still accepted, or ""
  std::string_view what;   // one line for --help
};

std::span<const FaultName> fault_names();
std::string_view fault_name(Fault fault);
// Takes a name or an alias.
std::optional<Fault> fault_from_name(std::string_view name);
// "none, refuse, ..." with each alias after its name in brackets.
std::string fault_name_list();
// One line per fault, "  name  what", for --help.
std::string fault_help();

}  // namespace qmservice
