#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace peer_test {

Connection::Connection(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  set_receive_timeout(receive_timeout);
  // Set before connect because on Linux this limit bounds the connect as well.
  const timeval send_timeout{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved before close(), which may overwrite errno.
    error_ = errno;
    close();
  }
}

Connection::~Connection() { close(); }

void Connection::set_receive_timeout(std::chrono::milliseconds timeout) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // The microsecond part must stay below one million: 2500 ms becomes 2 s and 500000 us.
  const timeval value{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the test program. One call may take only part of the bytes, hence
    // the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Connection::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

Answer Connection::receive_all() {
  Answer answer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      answer.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      answer.end = End::Closed;
    } else if (errno == ECONNRESET) {
      answer.end = End::Reset;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // An expired SO_RCVTIMEO shows up as EAGAIN; the bytes received until then are still
      // returned.
      answer.end = End::TimedOut;
    } else {
      answer.end = End::Error;
    }
    return answer;
  }
}

bool Connection::receive_available(Answer& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      into.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    into.end = n == 0 ? End::Closed : errno == ECONNRESET ? End::Reset : End::Error;
    return true;
  }
}

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close(), such as the destructor's, harmless: the old number may belong to
  // another descriptor by then.
  fd_ = -1;
}

Answer round_trip(std::uint16_t port, std::string_view request) {
  Connection connection(port);
  if (!connection.ok() || !connection.send(request)) return {};
  return connection.receive_all();
}

}  // namespace peer_test
