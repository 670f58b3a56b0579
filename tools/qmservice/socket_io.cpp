#include "tools/qmservice/socket_io.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace qmservice {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

WakeFlag::WakeFlag() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void WakeFlag::raise() {
  const std::uint64_t one = 1;
  // A full counter still leaves the flag raised, so a failed write is fine.
  [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

void WakeFlag::lower() {
  std::uint64_t value = 0;
  [[maybe_unused]] const auto n = ::read(fd_.get(), &value, sizeof value);
}

WaitResult wait_for(int fd, short events, int stop_fd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return WaitResult::TimedOut;
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {fd, events, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (fds[0].revents != 0) return WaitResult::Stopped;
    // Errors and hang-ups count as ready: the next read or write tells.
    if (fds[1].revents != 0) return WaitResult::Ready;
  }
}

bool send_bytes(int fd, std::string_view data, std::size_t chunk, int stop_fd,
                std::chrono::milliseconds timeout) {
  while (!data.empty()) {
    if (wait_for(fd, POLLOUT, stop_fd, Clock::now() + timeout) != WaitResult::Ready) return false;
    const ssize_t n = ::send(fd, data.data(), std::min(chunk, data.size()), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_gracefully(Fd fd) {
  ::shutdown(fd.get(), SHUT_WR);
  char scratch[4096];
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(fd.get(), scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
  }
}

void close_with_reset(Fd fd) {
  // On loopback the bytes leave within the send call; the bounded wait only
  // guards against a reset that would overtake them.
  for (int i = 0; i < 10'000; ++i) {
    int unsent = 0;
    if (::ioctl(fd.get(), SIOCOUTQNSD, &unsent) != 0 || unsent == 0) break;
    std::this_thread::yield();
  }
  const linger hard{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace qmservice
