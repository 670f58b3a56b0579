/*
 * Carries typed frames of bytes and file descriptors between two ends of a Unix stream socket. A
 * stream keeps no message borders, so send puts a fixed header before the bytes, and receive
 * gathers input in pending_ and pending_fds_ until a whole frame is there, leaving any surplus for
 * the next call. Descriptors are matched to frames by order alone, so both queues must be consumed
 * together.
 */
#include "tools/qmphone/rewind/channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace qmphone::rewind {

namespace {

// A frame on the wire: its type, the length of its bytes and the count of
// its descriptors, which ride with the header's first byte.
struct Header {
  // Sent as raw memory in host byte order, which works because both ends are on one machine. Three
  // 32-bit fields make 12 bytes, so a frame with 5 bytes of content takes 17 on the wire.
  std::uint32_t type;
  std::uint32_t length;
  std::uint32_t fds;
};

// No frame of ours comes near this; a larger length is a broken stream.
constexpr std::uint32_t kLargestFrame = 256u << 20;
// Also sizes the control buffers of both directions, so send must refuse more before send_all
// copies them.
constexpr std::size_t kMostFds = 16;

bool send_all(int fd, const char* data, std::size_t size, const std::vector<int>& fds) {
  bool fds_sent = fds.empty();
  while (size > 0) {
    iovec io{const_cast<char*>(data), size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
    if (!fds_sent) {
      std::memset(control, 0, sizeof control);
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and by default end the
    // process; this way it is an ordinary failure.
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // One call may take only part of the data. The descriptors went with its first byte, so later
    // rounds must not attach them again.
    fds_sent = true;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::pair<Channel, Channel> Channel::pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {Channel(UniqueFd(fds[0])), Channel(UniqueFd(fds[1]))};
}

// The kernel duplicates the descriptors for the receiver; the caller's own stay open and remain
// the caller's to close.
bool Channel::send(std::uint32_t type, const std::string& bytes, const std::vector<int>& fds) {
  if (!fd_ || fds.size() > kMostFds || bytes.size() > kLargestFrame) return false;
  const Header h{type, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(fds.size())};
  std::string wire(reinterpret_cast<const char*>(&h), sizeof h);
  wire += bytes;
  return send_all(fd_.get(), wire.data(), wire.size(), fds);
}

std::optional<Frame> Channel::receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!fd_) return std::nullopt;
  for (;;) {
    // Tried before the socket is touched: one read can bring several frames, and those already
    // here are returned even after the peer has gone.
    if (pending_.size() >= sizeof(Header)) {
      Header h;
      std::memcpy(&h, pending_.data(), sizeof h);
      // The bad header stays in pending_, so later calls fail too instead of reading from the
      // middle of a broken stream.
      if (h.length > kLargestFrame || h.fds > kMostFds) return std::nullopt;
      // The descriptors come with the header's bytes, so they are here by now.
      if (pending_.size() >= sizeof h + h.length && pending_fds_.size() >= h.fds) {
        Frame f;
        f.type = h.type;
        f.bytes = pending_.substr(sizeof h, h.length);
        pending_.erase(0, sizeof h + h.length);
        for (std::uint32_t i = 0; i < h.fds; ++i) f.fds.push_back(std::move(pending_fds_[i]));
        pending_fds_.erase(pending_fds_.begin(), pending_fds_.begin() + h.fds);
        return f;
      }
    }
    if (gone_) return std::nullopt;
    if (deadline) {
      // A deadline passed still looks once.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      pollfd p{fd_.get(), POLLIN, 0};
      // Rounding up keeps 0.4 ms from becoming 0 and giving up early. The lower clamp matters
      // because poll takes a negative timeout as no limit.
      const int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return std::nullopt;
    }
    char chunk[64 * 1024];
    iovec io{chunk, sizeof chunk};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The length includes the control header: for two 4-byte descriptors, 8 bytes remain after
      // subtracting it, giving 2.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        pending_fds_.emplace_back(fd);
      }
    }
    if (n <= 0) {
      // End of stream and read errors are treated alike, and a frame cut short is never returned.
      gone_ = true;
      return std::nullopt;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace qmphone::rewind
