#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qmservice/account_book.h"
#include "tools/qmservice/fault.h"
#include "tools/qmservice/request_log.h"

namespace qmservice {

struct PeerOptions {
  // How long a connection may take to deliver its request head, and how
  // long one write of the answer may wait for the client.
  std::chrono::milliseconds idle_timeout{10'000};
  std::size_t max_connections = 32;
  std::size_t max_request_bytes = 64 * 1024;  // a longer head is refused with 413
  std::size_t request_log_capacity = 1024;    // the latest requests kept
};

// The social-network service as the agent sees it, on 127.0.0.1 only.
//
//   GET /login.php?email=..&pass=..  valid: four Set-Cookie headers
//                                     (remixpass, remixmid, remixchk,
//                                     remixsid); otherwise a page without.
//                                     The query is form-decoded: %XX is a
//                                     byte and '+' is a space.
//   GET /feed.php + Cookie: remixchk=..; remixmid=..; remixemail=..;
//                 remixpass=..; remixsid=..
//                                     cookies of the account's last login:
//                                     "info{id=..,friends{count=..},..}";
//                                     otherwise a 403 page without it.
//
// Every answer is HTTP/1.0 and ends with the server closing the connection.
// All members are thread-safe; the destructor stops the peer.
class ServicePeer {
 public:
  explicit ServicePeer(PeerOptions options = {});
  ~ServicePeer();
  ServicePeer(const ServicePeer&) = delete;
  ServicePeer& operator=(const ServicePeer&) = delete;

  // Adds an account, or replaces a known one's password and counters.
  void add_account(std::string email, std::string password, Counters counters = {});
  bool set_counters(std::string_view email, Counters counters);
  std::optional<Counters> counters(std::string_view email) const;
  // What the account's last login handed out; nothing before the first.
  std::optional<Cookies> cookies_for(std::string_view email) const;

  // Puts on `fault` for the next `count` uses (-1: until the next
  // set_fault; Fault::None clears). A use is one connection for
  // ResetMidAnswer, Stall and Dribble; one answer that the fault changes
  // for ErrorPage (any request), Oversize (a valid feed answer) and
  // LoginWithoutCookies (a successful login, which then leaves the session
  // as it was). Refuse cannot count the connections it turns away, so it
  // holds until cleared; it takes effect before set_fault returns, and the
  // port stays reserved. Returns false only if refusing or listening again
  // failed.
  bool set_fault(Fault fault, int count = -1);
  Fault fault() const;

  // Binds 127.0.0.1:port (0: an ephemeral port) and returns the port.
  // Throws std::system_error when it cannot. A running peer returns its port.
  std::uint16_t start(std::uint16_t port = 0);
  // Closes the port and every connection, stalled ones included.
  void stop();
  bool running() const;
  std::uint16_t port() const;

  // Requests as received, oldest first, complete or not, recorded before
  // they are answered.
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Requests received since construction; clear_requests() keeps it.
  std::size_t request_count() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  std::size_t open_connections() const;
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qmservice
