#include "tools/qmservice/socket_io.h"

#include <linux/sockios.h>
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
