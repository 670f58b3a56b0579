#include "tools/qmservice/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace qmservice {
namespace {

// Room for a burst of clients while the loop is busy; the kernel caps it.
constexpr int kBacklog = SOMAXCONN;

// A bound, not yet listening, non-blocking socket on 127.0.0.1:port.
Fd bind_loopback(std::uint16_t port, int& error) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = errno;
    return fd;
  }
  // Lets the port be bound again while closed connections linger in
  // TIME_WAIT on it.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    return Fd{};
  }
  return fd;
}

}  // namespace

void Listener::open(std::uint16_t port) {
  int error = 0;
  Fd fd = bind_loopback(port, error);
  if (!fd) throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:" + std::to_string(port));
  if (::listen(fd.get(), kBacklog) != 0) throw std::system_error(errno, std::generic_category(), "listen");
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "getsockname");
  }
  fd_ = std::move(fd);
  port_ = ntohs(bound.sin_port);
  listening_ = true;
}

void Listener::close() {
  fd_.reset();
  listening_ = false;
}

bool Listener::refuse() {
  if (!listening_) return static_cast<bool>(fd_);
  // A listening socket cannot be turned back; close it and hold the port
  // with a fresh socket that only binds.
  fd_.reset();
  listening_ = false;
  int error = 0;
  fd_ = bind_loopback(port_, error);
  return static_cast<bool>(fd_);
}

bool Listener::resume() {
  if (listening_) return true;
  if (!fd_) {
    int error = 0;
    fd_ = bind_loopback(port_, error);
    if (!fd_) return false;
  }
  if (::listen(fd_.get(), kBacklog) != 0) return false;
  listening_ = true;
  return true;
}

}  // namespace qmservice
