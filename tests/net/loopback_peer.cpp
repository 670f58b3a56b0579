/*
 * Non-blocking socket calls paired with poll() let a test play the far end of a TCP connection.
 * Listener binds port 0 and learns the port it was given; accept() hands a connection to a Peer,
 * which owns the descriptor and closes it when destroyed or assigned over. Peer's transfers use
 * MSG_DONTWAIT and leave the waiting to wait_for(), and the longer ones turn their limit into one
 * deadline shared by all rounds. A descriptor of -1 means nothing is held, after a failed setup as
 * well as after closing.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net_test {

namespace {

bool wait_for(int fd, short events, std::chrono::milliseconds limit) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  const auto rest = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped because poll() takes a negative timeout as no limit at all. With 0 it still checks
  // once, so a socket that is ready gets used even at the deadline.
  return rest.count() > 0 ? rest : 0ms;
}

}  // namespace

Peer& Peer::operator=(Peer&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak; the source then drops to -1 so
    // its destructor cannot close the one taken over.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Peer::send_all(std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the default SIGPIPE
    // would end the test program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else if (!wait_for(fd_, POLLOUT, left(deadline))) {
      return false;
    }
  }
  return true;
}

std::size_t Peer::write_some(std::span<const std::uint8_t> bytes) {
  const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

std::string Peer::read_available() {
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    // An empty queue, the end of the stream and an error all stop the loop alike, and the bytes
    // gathered before are still returned.
    if (got <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string Peer::read_exactly(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  // Each round drains all that is waiting, so the result may exceed the count: asked for 4 bytes
  // with 10 queued, it returns 10. On a timeout it is shorter.
  while (out.size() < count && wait_for(fd_, POLLIN, left(deadline))) {
    const std::string piece = read_available();
    if (piece.empty()) break;  // end of stream
    out += piece;
  }
  return out;
}

bool Peer::sees_end(std::chrono::milliseconds limit) {
  char byte = 0;
  // Peeking leaves a data byte in place for a later read. Unread data makes this false at once,
  // even if the end follows right behind it.
  return wait_for(fd_, POLLIN, limit) && ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Peer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Peer::reset() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close() drop unsent data and send RST instead of FIN.
  const linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

Listener::Listener(const char* address, bool listening) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (std::strchr(address, ':') != nullptr) {
    family = AF_INET6;
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, address, &v6.sin6_addr) != 1) return;
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &v4.sin_addr) != 1) return;
    length = sizeof v4;
  }
  fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Without listen() the port stays reserved while connection attempts are refused. getsockname()
  // then overwrites the zero port in storage with the assigned one.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      (listening && ::listen(fd_, 16) != 0) ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                   : reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

void Listener::limit_receive_buffer(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

Peer Listener::accept(std::chrono::milliseconds limit) {
  if (!wait_for(fd_, POLLIN, limit)) return Peer();
  return Peer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace net_test
