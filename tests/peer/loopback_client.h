#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Plain blocking loopback sockets for talking to the service peer. Every
// receive is bounded by SO_RCVTIMEO, so a peer that misbehaves fails the
// test instead of hanging it.
namespace peer_test {

enum class End { Closed, Reset, TimedOut, Error };

struct Answer {
  std::string bytes;
  End end = End::Error;
};

class Connection {
 public:
  // Connects to 127.0.0.1:port; ok() tells whether it worked, error() why not.
  explicit Connection(std::uint16_t port, std::chrono::milliseconds receive_timeout = std::chrono::seconds(10));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  bool send(std::string_view bytes);
  // Ends the request side, as a client does that has nothing more to say.
  void shutdown_write();
  // Reads until the peer closes, resets, or a receive times out.
  Answer receive_all();
  // Reads what has arrived without waiting; true once the answer has ended
  // (closed, reset or failed), with `into.end` set.
  bool receive_available(Answer& into);
  int fd() const { return fd_; }
  void set_receive_timeout(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
  int error_ = 0;
};

// One request on a fresh connection, and everything the peer sends back.
Answer round_trip(std::uint16_t port, std::string_view request);

}  // namespace peer_test
