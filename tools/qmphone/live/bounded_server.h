// The library's HTTP server with a bound on how long a connection may take
// to deliver a request: a socket that sends nothing, or a byte now and
// then, is closed when its request is not all there in time, as the
// service peer does. Streams being written are not bound. stop() also cuts
// every connection that waits for a request, so no thread waits out a slow
// client.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>

namespace qmphone::live {

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(std::chrono::milliseconds request_deadline) : request_deadline_(request_deadline) {}

  // Stops listening and ends every connection's reading.
  void stop_all();
  // After a bind: a longer queue of connections not yet accepted than the
  // library's 5, so a burst of them (tabs coming back at once) is not
  // dropped and retried by the clients a second later.
  void widen_backlog();

 private:
  bool process_and_close_socket(socket_t sock) override;

  const std::chrono::milliseconds request_deadline_;
  std::mutex mutex_;
  std::set<socket_t> open_;
};

}  // namespace qmphone::live
