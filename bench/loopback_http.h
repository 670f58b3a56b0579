// The plainest HTTP/1.0 on loopback, for figures that compare the peer with
// what the machine can do: a one-thread accept, answer and close server, a
// blocking one-exchange client, and a load client with many connections in
// flight. Every exchange is on a new connection, as the agent's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace qmbench {

// Accepts, reads the request head, writes a fixed answer and closes, one
// connection after another, in one thread.
class MinimalServer {
 public:
  explicit MinimalServer(std::string answer);
  ~MinimalServer();
  MinimalServer(const MinimalServer&) = delete;
  MinimalServer& operator=(const MinimalServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool ok() const { return listen_fd_ >= 0; }

 private:
  void serve();

  std::string answer_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// One request on a new connection; the whole answer, or "" when it failed.
std::string round_trip(std::uint16_t port, std::string_view request);

struct LoadResult {
  double seconds = 0;
  std::size_t answered = 0;  // answers that held `expect`
  std::size_t failed = 0;
};

// `total` exchanges of `request`, `in_flight` at a time, each on a new
// non-blocking connection, from `threads` client threads (so that the
// clients are not what limits a fast server).
LoadResult run_load(std::uint16_t port, std::string_view request, std::string_view expect, std::size_t in_flight,
                    std::size_t total, std::size_t threads = 4);

// Raises the soft limit of open descriptors to the hard one.
void allow_many_descriptors();

}  // namespace qmbench
