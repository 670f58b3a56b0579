#pragma once

#include <poll.h>

#include <vector>

#include "loopback_client.h"
#include "tools/qmservice/service_peer.h"

namespace peer_test {

// Drives a peer that runs in the test's own thread, as the phone steps it:
// one poll over the peer's descriptors and the client's socket, bounded so
// that a peer that never answers fails the test instead of hanging it, and
// a pump after every wake.
struct Turns {
  int pumps = 0;
  int unsettled = 0;  // pumps after which the peer still had bytes to send
};

inline bool step(qmservice::ServicePeer& peer, int client_fd, int wait_ms, Turns& turns) {
  std::vector<pollfd> fds;
  peer.append_pollfds(fds);
  if (client_fd >= 0) fds.push_back({client_fd, POLLIN, 0});
  const bool woke = ::poll(fds.data(), fds.size(), wait_ms) > 0;
  peer.pump();
  ++turns.pumps;
  if (!peer.settled()) ++turns.unsettled;
  return woke;
}

// Steps until the client's answer has ended, or `max_pumps` have passed.
inline Answer drive(qmservice::ServicePeer& peer, Connection& client, Turns& turns, int max_pumps = 20'000) {
  Answer answer;
  answer.end = End::TimedOut;
  while (turns.pumps < max_pumps) {
    step(peer, client.fd(), 1000, turns);
    if (client.receive_available(answer)) return answer;
  }
  answer.end = End::TimedOut;
  return answer;
}

}  // namespace peer_test
