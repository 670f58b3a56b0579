// One end of a local stream socket between the processes of a run: frames
// of a type and bytes, with descriptors passed along (SCM_RIGHTS).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "phone/lib/vfs/unique_fd.h"

namespace qmphone::rewind {

using phone::vfs::UniqueFd;

struct Frame {
  std::uint32_t type = 0;
  std::string bytes;
  std::vector<UniqueFd> fds;
};

class Channel {
 public:
  Channel() = default;
  explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}
  // A connected pair, close-on-exec.
  static std::pair<Channel, Channel> pair();

  // False when the other end has gone. `fds` are duplicated into the frame.
  bool send(std::uint32_t type, const std::string& bytes, const std::vector<int>& fds = {});
  // The next frame; nothing when the other end has gone or, with a
  // deadline, when it passed first.
  std::optional<Frame> receive(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  int fd() const { return fd_.get(); }
  // The other end has gone (a receive found the stream's end).
  bool gone() const { return gone_; }
  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
  std::string pending_;  // bytes read past the last whole frame
  // Descriptors that came with those bytes, in the order sent: each
  // frame's header says how many are its.
  std::vector<UniqueFd> pending_fds_;
  bool gone_ = false;
};

}  // namespace qmphone::rewind
