#pragma once

#include <chrono>

namespace qmservice {

using Clock = std::chrono::steady_clock;

// Owns a file descriptor: the one owner of every socket, epoll and timer
// descriptor of the peer.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// An eventfd used as a flag that wakes a poll. Throws std::system_error
// when it cannot be made.
class WakeFlag {
 public:
  WakeFlag();
  int fd() const { return fd_.get(); }
  void raise();
  void lower();

 private:
  Fd fd_;
};

// Sends FIN after the answer, discards whatever input is pending, then
// closes: closing with unread input would turn the FIN into a reset.
void close_gracefully(Fd fd);

// Closes with a reset (SO_LINGER 0), after what was written has left.
void close_with_reset(Fd fd);

}  // namespace qmservice
