#include "phone/lib/sockets/phone_socket.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace phone::sockets {

namespace {
template <typename Byte>
std::span<Byte> clamp_to_int(std::span<Byte> bytes) {
  // Results are ints; a larger request is served in part, as sockets may.
  return bytes.first(std::min<std::size_t>(bytes.size(), INT_MAX));
}
}  // namespace

int PhoneSocket::connect(const LoopbackEndpoint& target) {
  if (phase_ != Phase::created) return -1;
  UniqueFd fd = open_stream_socket(target.family);
  if (!fd.valid()) return -1;
  const ConnectResult result = start_connect(fd.get(), target.sockaddr_ptr(), target.length);
  switch (result.status) {
    case ConnectStatus::failed:
      // The descriptor is dropped and the socket stays unconnected, so the
      // program may close it or try again.
      return -1;
    case ConnectStatus::connected:
      phase_ = Phase::connected;
      // The connect is over already, but 141 still waits for the next collection; send works
      // before it.
      connect_unreported_ = true;
      break;
    case ConnectStatus::in_progress:
      phase_ = Phase::connecting;
      break;
  }
  fd_ = std::move(fd);
  return 0;
}

int PhoneSocket::send(std::span<const std::uint8_t> bytes) {
  if (phase_ != Phase::connected || failed_ || write_shut_requested_) return -1;
  bytes = clamp_to_int(bytes);
  std::size_t accepted = 0;
  // Keep the byte order: while older bytes wait, new ones queue behind them.
  while (unsent_.empty() && accepted < bytes.size()) {
    const IoResult result = send_some(fd_.get(), bytes.subspan(accepted));
    if (result.status == IoStatus::would_block) break;
    if (result.status != IoStatus::ok) {
      fail();
      // Bytes taken before the error still count; the next send returns -1, and 143 follows at the
      // next collection.
      return accepted > 0 ? static_cast<int>(accepted) : -1;
    }
    accepted += result.bytes;
  }
  const std::size_t room = limits_.send_buffer > unsent_.size() ? limits_.send_buffer - unsent_.size() : 0;
  // With 150 bytes offered, 30 taken by the host and a send_buffer of 100, 100 are queued and 130
  // returned; the program must offer the last 20 again.
  const std::size_t queued = std::min(room, bytes.size() - accepted);
  unsent_.append(bytes.subspan(accepted, queued));
  return static_cast<int>(accepted + queued);
}

int PhoneSocket::receive(std::span<std::uint8_t> out) {
  if (phase_ == Phase::connecting) return 0;
  if (phase_ != Phase::connected || failed_) return -1;
  // A receive on a connected socket answers the 140 even when it hands out nothing.
  data_event_unanswered_ = false;
  if (read_shut_) return 0;
  return static_cast<int>(received_.take(clamp_to_int(out)));
}

int PhoneSocket::shutdown(int how) {
  if (how < 0 || how > 2) return -1;
  if (phase_ != Phase::connected || failed_) return -1;
  if (how != 1 && !read_shut_) {
    ::shutdown(fd_.get(), SHUT_RD);
    // The program wants no more data: what waits is dropped and neither a
    // data event nor 142 is posted from now on.
    read_shut_ = true;
    received_.clear();
    data_event_unanswered_ = false;
  }
  if (how != 0) {
    // From here send returns -1, while flush_to_host still writes what is queued and then sends
    // the FIN.
    write_shut_requested_ = true;
    // Bytes still queued go out first; the FIN follows them.
    if (unsent_.empty() && !write_shut_done_) {
      ::shutdown(fd_.get(), SHUT_WR);
      write_shut_done_ = true;
    }
  }
  return 0;
}

void PhoneSocket::lose_connection() {
  if ((phase_ == Phase::connecting || phase_ == Phase::connected) && !failed_) fail();
}

short PhoneSocket::poll_interest() const {
  if (failed_) return 0;
  if (phase_ == Phase::connecting) return POLLOUT;
  if (phase_ != Phase::connected) return 0;
  short interest = 0;
  // With POLLRDHUP the last read of an answer also tells its end, without
  // one more read that returns nothing.
  if (!peer_finished_ && !read_shut_ && received_.size() < limits_.receive_buffer) interest |= POLLIN | POLLRDHUP;
  if (!unsent_.empty()) interest |= POLLOUT;
  return interest;
}

void PhoneSocket::on_ready(short revents) {
  if (failed_) return;
  if (phase_ == Phase::connecting) {
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
    // Writable with neither error nor hang-up is a connect that succeeded
    // (no SO_ERROR to ask); a hang-up without a recorded error is still a
    // failed one.
    if ((revents & (POLLERR | POLLHUP)) != 0) {
      fail();
    } else {
      phase_ = Phase::connected;
      connect_unreported_ = true;
    }
    return;
  }
  if (phase_ != Phase::connected) return;
  if ((revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0 && !read_shut_)
    read_from_host((revents & POLLRDHUP) != 0 && (revents & (POLLHUP | POLLERR)) == 0);
  if (!failed_ && (revents & POLLOUT) != 0) flush_to_host();
  if (!failed_ && (revents & POLLERR) != 0) {
    if (pending_socket_error(fd_.get()) != 0) fail();
  }
}

void PhoneSocket::read_from_host(bool peer_ended) {
  std::array<std::uint8_t, 16 * 1024> chunk;
  while (!peer_finished_ && received_.size() < limits_.receive_buffer) {
    const std::size_t room = std::min(chunk.size(), limits_.receive_buffer - received_.size());
    const IoResult result = receive_some(fd_.get(), std::span(chunk).first(room));
    switch (result.status) {
      case IoStatus::ok:
        received_.append(std::span(chunk).first(result.bytes));
        data_since_event_ = true;
        // The peer's end came before the poll, after every byte it sent: a
        // read short of its room took them all, and the end is next.
        if (peer_ended && result.bytes < room) {
          peer_finished_ = true;
          return;
        }
        break;
      case IoStatus::end_of_stream:
        peer_finished_ = true;
        return;
      case IoStatus::would_block:
        return;
      case IoStatus::failed:
        fail();
        return;
    }
  }
}

void PhoneSocket::flush_to_host() {
  while (!unsent_.empty()) {
    const IoResult result = send_some(fd_.get(), unsent_.front());
    if (result.status == IoStatus::would_block) return;
    if (result.status != IoStatus::ok) {
      fail();
      return;
    }
    unsent_.drop(result.bytes);
  }
  if (write_shut_requested_ && !write_shut_done_) {
    ::shutdown(fd_.get(), SHUT_WR);
    write_shut_done_ = true;
  }
}

// Ten bytes bring one 140. If receive takes four, the flag is cleared and the six left make
// another due; without a receive, only newly arrived bytes do.
bool PhoneSocket::data_event_due() const {
  return phase_ == Phase::connected && !read_shut_ && !received_.empty() &&
         (!data_event_unanswered_ || data_since_event_);
}

bool PhoneSocket::peer_end_due() const {
  return phase_ == Phase::connected && !read_shut_ && peer_finished_ && received_.empty() &&
         !data_event_unanswered_;
}

bool PhoneSocket::has_due_events() const {
  if (phase_ != Phase::connecting && phase_ != Phase::connected) return false;
  return connect_unreported_ || failed_ || data_event_due() || peer_end_due();
}

void PhoneSocket::collect_events(std::vector<SocketEvent>& out) {
  if (phase_ != Phase::connecting && phase_ != Phase::connected) return;
  if (connect_unreported_) {
    out.push_back({handle_, SocketEventCode::connected});
    connect_unreported_ = false;
  }
  // This comes before the data check, so a failed socket drops its waiting bytes without a 140; a
  // connect not yet reported still gets its 141 first.
  if (failed_) {
    out.push_back({handle_, SocketEventCode::ended});
    finish();
    return;
  }
  if (data_event_due()) {
    out.push_back({handle_, SocketEventCode::data_arrived});
    data_event_unanswered_ = true;
    data_since_event_ = false;
  }
  if (peer_end_due()) {
    out.push_back({handle_, SocketEventCode::peer_closed});
    out.push_back({handle_, SocketEventCode::ended});
    finish();
  }
}

void PhoneSocket::fail() { failed_ = true; }

void PhoneSocket::finish() {
  // In this phase connect, send, receive and shutdown return -1, and no further event comes due.
  phase_ = Phase::finished;
  fd_.reset();
  received_.clear();
  unsent_.clear();
}

}  // namespace phone::sockets
