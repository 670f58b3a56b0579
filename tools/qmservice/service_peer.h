#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qmservice/account_book.h"
#include "tools/qmservice/fault.h"
#include "tools/qmservice/request_log.h"
#include "tools/qmservice/waiting.h"

namespace qmservice {

struct PeerOptions {
  // How long a connection may take to deliver its request head, and how
  // long a write of the answer may wait for the client.
  std::chrono::milliseconds idle_timeout{10'000};
  std::size_t max_connections = 4096;         // then a newcomer takes the place of the one idle longest
  std::size_t max_request_bytes = 64 * 1024;  // a longer head is refused with 413
  std::size_t request_log_capacity = 1024;    // the latest requests kept
  // Called with one line per request (see request_line.h), in the thread
  // that runs the loop.
  std::function<void(const std::string&)> request_line = {};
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
//
// One event loop serves every connection. It runs either in a thread of
// its own (start) or in the caller's loop (open, then append_pollfds, pump
// and settled, the shape of a peer stepped in the phone's thread). All
// members are thread-safe; the destructor stops the peer.
class ServicePeer {
 public:
  explicit ServicePeer(PeerOptions options = {});
  ~ServicePeer();
  ServicePeer(const ServicePeer&) = delete;
  ServicePeer& operator=(const ServicePeer&) = delete;

  // Adds an account, or replaces a known one's password and counters. The
  // texts are bytes as the agent sends them (Windows-1251), and so are the
  // e-mails the other members take.
  void add_account(std::string email, std::string password, Counters counters = {});
  bool set_counters(std::string_view email, Counters counters);
  std::optional<Counters> counters(std::string_view email) const;
  // What the account's last login handed out; nothing before the first.
  std::optional<Cookies> cookies_for(std::string_view email) const;

  // Puts on `fault` for the next `count` uses (-1: until the next
  // set_fault; Fault::None clears). A use is one request for
  // ResetMidAnswer, Stall and Dribble; one answer that the fault changes
  // for ErrorPage (any request), Oversize (a valid feed answer) and
  // LoginWithoutCookies (a successful login, which then leaves the session
  // as it was). Refuse cannot count the connections it turns away, so it
  // holds until cleared; it takes effect before set_fault returns, and the
  // port stays reserved. Returns false only if refusing or listening again
  // failed.
  bool set_fault(Fault fault, int count = -1);
  Fault fault() const;

  // Binds 127.0.0.1:port (0: an ephemeral port) and serves from a thread
  // of its own; returns the port. Throws std::system_error when it cannot.
  // A running peer returns its port.
  std::uint16_t start(std::uint16_t port = 0);
  // Binds the same way, without a thread: the caller steps the loop,
  // polling the loop's descriptors itself by default.
  std::uint16_t open(std::uint16_t port = 0, Waiting waiting = Waiting::Poll);
  // Closes the port and every connection, stalled ones included.
  void stop();
  bool running() const;
  std::uint16_t port() const;

  // Stepping the loop from the caller's thread (after open()).
  // The descriptors to poll, with the events of each.
  void append_pollfds(std::vector<pollfd>& out) const;
  // Does what is ready now, without blocking; true when it did anything.
  // `polled`: the entries of the last append_pollfds after the caller's
  // poll, which saves the loop a look of its own.
  bool pump(std::span<const pollfd> polled = {});
  // True when it will send nothing more until it receives bytes: every
  // connection waits for a request, or is stalling by plan.
  bool settled() const;
  // Deadlines in the stepper's time instead of the wall clock's: the
  // stepper pumps the loop once next_deadline() has come (front_door.h).
  void set_clock(std::function<std::chrono::steady_clock::time_point()> now);
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const;
  // In a forked copy that goes on alone, with no connection open
  // (front_door.h); false when it could not.
  bool renew_after_fork();
  // What has come in so far, so that a caller who knows what it sent can
  // tell whether the peer has seen all of it yet.
  std::uint64_t bytes_received() const;
  std::uint64_t connections_accepted() const;

  // Requests as received, oldest first, complete or not, recorded before
  // they are answered.
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Requests received since construction; clear_requests() keeps it.
  std::size_t request_count() const;
  // These wait for the loop's thread; a stepped peer is pumped by them
  // while they wait.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout);
  std::size_t open_connections() const;
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  struct Parts;
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void run_loop();

  std::unique_ptr<Parts> parts_;
};

}  // namespace qmservice
