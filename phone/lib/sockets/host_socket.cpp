#include "phone/lib/sockets/host_socket.h"

#include <unistd.h>

#include <cerrno>

namespace phone::sockets {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) {
    // Even on EINTR the descriptor is gone on Linux; retrying could close a
    // descriptor that another part of the phone has just opened.
    ::close(fd_);
    fd_ = -1;
  }
}

UniqueFd open_stream_socket(int family) {
  return UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

ConnectResult start_connect(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return {ConnectStatus::connected, 0};
  // An interrupted non-blocking connect goes on in the background, exactly
  // like one that reported EINPROGRESS.
  if (errno == EINPROGRESS || errno == EINTR) return {ConnectStatus::in_progress, 0};
  return {ConnectStatus::failed, errno};
}

IoResult send_some(int fd, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return {IoStatus::ok, static_cast<std::size_t>(sent), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::would_block, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

IoResult receive_some(int fd, std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t got = ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
    if (got > 0) return {IoStatus::ok, static_cast<std::size_t>(got), 0};
    if (got == 0) return {IoStatus::end_of_stream, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::would_block, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

int pending_socket_error(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace phone::sockets
