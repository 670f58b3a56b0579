// One socket as a program sees it: the host descriptor, the bytes read from
// the host but not yet handed to the program, the bytes the program sent but
// the host has not yet taken, and the facts that decide which event is due.
// The ordering rules it implements are described in net_stack.h.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "phone/lib/sockets/byte_queue.h"
#include "phone/lib/sockets/host_socket.h"
#include "phone/lib/sockets/route_table.h"
#include "phone/lib/sockets/socket_event.h"

namespace phone::sockets {

struct SocketLimits {
  // Read-ahead from the host; beyond it the kernel holds the data back.
  std::size_t receive_buffer = 64 * 1024;
  // What send() keeps when the kernel does not take everything at once.
  std::size_t send_buffer = 256 * 1024;
};

class PhoneSocket {
 public:
  PhoneSocket(int handle, int owner, SocketLimits limits)
      : handle_(handle), owner_(owner), limits_(limits) {}

  int handle() const { return handle_; }
  int owner() const { return owner_; }
  bool finished() const { return phase_ == Phase::finished; }

  // Calls of the program; results as in NetStack.
  int connect(const LoopbackEndpoint& target);
  int send(std::span<const std::uint8_t> bytes);
  int receive(std::span<std::uint8_t> out);
  int shutdown(int how);

  // The phone's data connection went away: the socket ends at the next poll.
  void lose_connection();

  int host_fd() const { return fd_.get(); }
  // The poll() events this socket waits for; 0 when the host has nothing to
  // report that would change it (it waits for the program, or is finished).
  short poll_interest() const;
  void on_ready(short revents);

  bool has_due_events() const;
  // Appends the due events in their order; may finish the socket.
  void collect_events(std::vector<SocketEvent>& out);

 private:
  enum class Phase { created, connecting, connected, finished };

  bool data_event_due() const;
  bool peer_end_due() const;
  // `peer_ended`: the poll saw the peer's end (POLLRDHUP), so a read
  // that leaves room in the chunk has taken the last bytes and the end.
  void read_from_host(bool peer_ended);
  void flush_to_host();
  void fail();
  void finish();

  int handle_;
  int owner_;
  SocketLimits limits_;
  Phase phase_ = Phase::created;
  UniqueFd fd_;
  ByteQueue received_;
  ByteQueue unsent_;
  bool connect_unreported_ = false;
  bool failed_ = false;
  bool peer_finished_ = false;
  bool data_event_unanswered_ = false;  // a 140 was posted and no receive came since
  bool data_since_event_ = false;       // bytes arrived after the last 140
  bool read_shut_ = false;
  bool write_shut_requested_ = false;
  bool write_shut_done_ = false;
};

}  // namespace phone::sockets
