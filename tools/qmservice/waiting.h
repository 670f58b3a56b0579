#pragma once

namespace qmservice {

// How the peer's loop waits. An epoll set costs a registration for each
// connection but one descriptor to poll: the choice for many clients. The
// descriptors themselves in the owner's poll cost no registration: the
// choice for the few connections of a peer stepped in the phone's thread.
enum class Waiting { Epoll, Poll };

}  // namespace qmservice
