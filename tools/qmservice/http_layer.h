#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qmservice {

class AccountBook;
class FaultPlan;

// The service's HTTP semantics: /login.php and /feed.php, with the answer
// faults of the plan. Built on cpp-httplib's server, fed one complete
// request head at a time in memory, so the socket stays with the caller.
// Thread-safe.
class HttpLayer {
 public:
  // Oversize feed answers are padded to more than `oversize_bytes`.
  HttpLayer(AccountBook& accounts, FaultPlan& faults, std::size_t oversize_bytes = 20000);
  ~HttpLayer();
  HttpLayer(const HttpLayer&) = delete;
  HttpLayer& operator=(const HttpLayer&) = delete;

  // The complete answer to one request head, as an HTTP/1.0 server that
  // closes the connection after it.
  std::string answer(std::string_view head);

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace qmservice
