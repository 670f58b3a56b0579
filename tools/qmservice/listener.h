#pragma once

#include <cstdint>

#include "tools/qmservice/socket_io.h"

namespace qmservice {

// The public listening socket on 127.0.0.1. To refuse connections it stops
// listening but keeps the port bound, so nobody else takes the port and
// listening again on it cannot fail for that reason.
class Listener {
 public:
  // Binds and listens; port 0 takes an ephemeral port. Throws
  // std::system_error on failure.
  void open(std::uint16_t port);
  void close();

  // Stop listening while holding the port; false if the port was lost.
  bool refuse();
  // Listen again on the same port.
  bool resume();

  int fd() const { return fd_.get(); }
  bool listening() const { return listening_; }
  std::uint16_t port() const { return port_; }

 private:
  Fd fd_;
  bool listening_ = false;
  std::uint16_t port_ = 0;
};

}  // namespace qmservice
