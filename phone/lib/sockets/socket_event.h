// What the phone tells a program about one of its sockets. The codes are the
// sub-messages of the socket message the programs receive.
#pragma once

namespace phone::sockets {

enum class SocketEventCode : int {
  data_arrived = 140,  // unread data is waiting
  connected = 141,     // a pending connect completed
  peer_closed = 142,   // the peer ended the connection and every byte was read
  ended = 143,         // the socket is gone; nothing follows for this handle
};

struct SocketEvent {
  int handle = -1;
  SocketEventCode code = SocketEventCode::ended;

  friend bool operator==(const SocketEvent&, const SocketEvent&) = default;
};

}  // namespace phone::sockets
