#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/qmservice/connection.h"
#include "tools/qmservice/listener.h"
#include "tools/qmservice/socket_io.h"

namespace qmservice {

class FaultPlan;

// The public side of the peer: an accept loop on 127.0.0.1 and one thread
// per connection, at most `max_connections` at once (more wait in the
// listen backlog). Owning the sockets here, rather than in the HTTP
// library, is what lets the peer refuse, stall, dribble and reset.
class FrontDoor {
 public:
  FrontDoor(ConnectionLimits limits, std::size_t max_connections, FaultPlan& faults, RequestLog& log,
            HttpLayer& http);
  ~FrontDoor();
  FrontDoor(const FrontDoor&) = delete;
  FrontDoor& operator=(const FrontDoor&) = delete;

  // Returns the bound port. Throws std::system_error when it cannot bind.
  std::uint16_t start(std::uint16_t port);
  // Closes the port and every connection, waiting for their threads.
  void stop();
  bool running() const;
  std::uint16_t port() const;

  // Takes effect before it returns; false if the port could not be held
  // or listened on again.
  bool set_listening(bool listening);

  std::size_t open_connections() const;
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void accept_loop();
  void apply_listening();
  void accept_one();
  void reap_workers(bool all);

  const ConnectionLimits limits_;
  const std::size_t max_connections_;
  FaultPlan& faults_;
  RequestLog& log_;
  HttpLayer& http_;

  Listener listener_;  // used by the accept thread while it runs
  std::unique_ptr<WakeFlag> stop_;
  std::unique_ptr<WakeFlag> wake_;
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool running_ = false;
  bool accept_stopped_ = false;
  std::uint16_t port_ = 0;
  bool want_listening_ = true;
  std::uint64_t listen_requested_ = 0;
  std::uint64_t listen_applied_ = 0;
  bool listen_ok_ = true;
  std::size_t open_ = 0;
  std::list<Worker> workers_;
};

}  // namespace qmservice
