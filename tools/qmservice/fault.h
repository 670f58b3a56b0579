#pragma once

#include <optional>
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

// Names used on the command line: none, refuse, reset, stall, dribble,
// oversize, error-page, login-without-cookies.
std::string_view fault_name(Fault fault);
std::optional<Fault> fault_from_name(std::string_view name);

}  // namespace qmservice
