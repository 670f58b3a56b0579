// The phone's sockets: real non-blocking TCP sockets on the host, reached
// through a routing table that leads only to loopback, and reported to the
// programs as numbered events. The socket services of the phone translate
// guest calls into these calls one to one. Single-threaded: the phone's one
// host thread owns the stack.
//
// Handles. Small non-negative ints, counting up from NetStackOptions::
// first_handle (1 by default: a program's zero-initialised handle variable
// then never matches a real socket). A handle is never issued twice, so an
// event still queued for an old socket can never be taken for a new one.
// Once a socket has ended (143) or been closed, every call on its handle
// returns -1.
//
// Events come only out of poll(); between polls the stack never touches the
// host, so what a program observes depends only on the order of its calls
// and on what the host had delivered at each poll. Within one poll the
// events are ordered by handle, and for one socket:
//   - 141 when a pending connect completed; first, and at most once.
//   - 140 while bytes read from the host wait for the program. It is not
//     repeated until the program has called receive() since the last 140,
//     or new bytes arrived since then. So a program that receives in answer
//     to each 140 gets one event per piece, and one that ignores the socket
//     gets at most one per arrival.
//   - 142 when the peer's FIN has been read, every byte before it has been
//     handed out by receive(), and every 140 posted has been answered by a
//     receive() call. A program that reads in answer to 140 therefore sees
//     its last data event handled before the 142; on 142 its buffer holds
//     the whole answer. 142 is followed at once, in the same poll, by 143.
//   - 143 ends the socket: right after 142, or when the host reports an
//     error (connect refused after a pending connect, reset, failed write),
//     or when the data connection is switched off. After a reset the bytes
//     not yet handed out are dropped and receive() returns -1; no 142 is
//     posted in that case. Nothing at all follows 143, and the host
//     descriptor is released with it, so an ended socket no longer counts as
//     open even if the program never closes it.
// close() is silent: no event is posted for a socket the program closed,
// though events returned by an earlier poll may still be in the phone's
// queues (their handle is then dead, and calls on it return -1).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <poll.h>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "phone/lib/sockets/phone_socket.h"
#include "phone/lib/sockets/route_table.h"
#include "phone/lib/sockets/socket_event.h"

namespace phone::sockets {

struct NetStackOptions {
  std::size_t max_sockets = 64;
  int first_handle = 1;
  SocketLimits limits;
};

enum class TrafficDirection { sent, received };
// Sent bytes are reported when send() accepts them, received bytes when
// receive() hands them to the program: the bytes as the program saw them.
using TrafficObserver = std::function<void(int handle, TrafficDirection, std::span<const std::uint8_t>)>;

class NetStack {
 public:
  // Address family, socket type and protocol numbers of the socket services.
  static constexpr int family_ipv4 = 1;
  static constexpr int type_stream = 1;

  explicit NetStack(NetStackOptions options = {});
  NetStack(const NetStack&) = delete;
  NetStack& operator=(const NetStack&) = delete;

  // Phone address and port in host byte order, target a numeric loopback
  // address (127.0.0.0/8 or ::1). False for any other target.
  bool add_route(std::uint32_t phone_ip, std::uint16_t port, std::string_view loopback_host,
                 std::uint16_t loopback_port);
  void clear_routes() { routes_.clear(); }

  // The phone's data connection. Switching it off ends every connecting or
  // connected socket (143 at the next poll) and refuses new connects.
  void set_available(bool available);
  bool available() const { return available_; }

  // A new unconnected socket for a program, or -1: unsupported family or
  // type (only IPv4 stream, protocol 0 or TCP), or every slot in use.
  int create(int family, int type, int protocol, int owner);
  // Address and port as the program stored them, in network byte order.
  // 0 when the connect has started (141 or 143 follows), -1 when refused at
  // once: unknown handle, already connecting or connected, no data
  // connection, no route, or the host refused immediately. A refused socket
  // stays open and unconnected.
  int connect(int handle, std::uint32_t ip_net_order, std::uint16_t port_net_order);
  // Bytes accepted, never blocking. What the host does not take at once is
  // kept (up to SocketLimits::send_buffer) and written during later polls,
  // in order; the count includes those bytes, and is less than offered only
  // when that buffer is full. -1 when not connected, after shutdown for
  // writing, or on a host error (the socket then ends with 143).
  int send(int handle, std::span<const std::uint8_t> bytes);
  // Bytes handed out (>0), 0 when nothing is waiting (also while connecting
  // and after the peer's FIN), -1 on an unknown, unconnected or failed socket.
  int receive(int handle, std::span<std::uint8_t> out);
  // how: 0 reading (waiting bytes are dropped, no more 140/142), 1 writing
  // (after the queued bytes), 2 both. 0 or -1.
  int shutdown(int handle, int how);
  // 0, or -1 for an unknown or already closed handle.
  int close(int handle);

  // Waits up to max_wait for the host, but not at all when an event is due
  // already, and returns at once when no socket waits for the host.
  std::vector<SocketEvent> poll(std::chrono::milliseconds max_wait);
  // The same in two halves, for one poll over this stack and other
  // sources: the descriptors to wait on, then the events after that poll
  // (`polled` is what append_pollfds added, with the poll's revents).
  void append_pollfds(std::vector<pollfd>& out);
  std::vector<SocketEvent> take(std::span<const pollfd> polled);
  // An event is due at the next take without the host.
  bool has_due_events() const;
  // True while something can still come from the host without the program
  // doing anything: a connect in progress, an open connection that has not
  // seen the peer's FIN, bytes waiting to be written, or an event due at the
  // next poll. A socket that only waits for the program to read (or that
  // nobody reads any more) does not count, so it never holds the clock.
  bool has_pending_activity() const;

  int open_count(int owner) const;
  int total_open() const { return static_cast<int>(sockets_.size()); }
  // Closes every socket of the owner (program unload); returns how many.
  int close_all(int owner);
  std::optional<int> owner_of(int handle) const;

  void set_traffic_observer(TrafficObserver observer) { observer_ = std::move(observer); }

 private:
  PhoneSocket* find(int handle);
  void report(int handle, TrafficDirection direction, std::span<const std::uint8_t> bytes) const;

  NetStackOptions options_;
  RouteTable routes_;
  bool available_ = true;
  long long next_handle_;
  std::map<int, PhoneSocket> sockets_;  // ordered by handle, which orders the events
  std::vector<int> polled_;             // the handles of the last append_pollfds, in order
  TrafficObserver observer_;
};

}  // namespace phone::sockets
