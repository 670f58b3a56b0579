#pragma once

#include <cstddef>
#include <string>

#include "tools/qmservice/fault.h"
#include "tools/qmservice/request.h"

namespace qmservice {

class AccountBook;
class FaultPlan;

// An answer ready for the wire, with the answer fault that shaped it.
struct Answer {
  int status = 0;
  std::string bytes;
  Fault fault = Fault::None;  // ErrorPage, Oversize or LoginWithoutCookies when one was taken
};

// The service's HTTP semantics: /login.php and /feed.php, with the answer
// faults of the plan. It reads the parsed request and never the socket.
// Thread-safe.
class HttpLayer {
 public:
  // Oversize feed answers are padded to more than `oversize_bytes`.
  HttpLayer(AccountBook& accounts, FaultPlan& faults, std::size_t oversize_bytes = 20000);

  // The complete answer to one complete request.
  Answer answer(const Request& request);

 private:
  Answer login(const Request& request);
  Answer feed(const Request& request);

  AccountBook& accounts_;
  FaultPlan& faults_;
  std::size_t oversize_bytes_;
};

}  // namespace qmservice
