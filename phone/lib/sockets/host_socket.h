// Thin layer over the host's non-blocking TCP calls: an owned descriptor and
// single calls whose outcome is classified once, so the socket logic above
// never looks at errno. EINTR is retried here; SIGPIPE is never raised.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace phone::sockets {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// A stream socket of the given address family, non-blocking and close-on-exec.
// Invalid when the host refuses (for example out of descriptors).
UniqueFd open_stream_socket(int family);

enum class ConnectStatus { in_progress, connected, failed };
struct ConnectResult {
  ConnectStatus status = ConnectStatus::failed;
  int error = 0;
};
ConnectResult start_connect(int fd, const sockaddr* address, socklen_t length);

enum class IoStatus { ok, would_block, end_of_stream, failed };
struct IoResult {
  IoStatus status = IoStatus::failed;
  std::size_t bytes = 0;
  int error = 0;
};
// One kernel write; may take fewer bytes than offered.
IoResult send_some(int fd, std::span<const std::uint8_t> bytes);
// One kernel read into a non-empty buffer; end_of_stream is the peer's FIN.
IoResult receive_some(int fd, std::span<std::uint8_t> out);

// The socket's pending error (SO_ERROR), 0 when there is none.
int pending_socket_error(int fd);

}  // namespace phone::sockets
