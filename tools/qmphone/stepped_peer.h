// The adapter between the phone's stepped peer and the service peer.
#pragma once

#include <poll.h>

#include <vector>

#include "phone/firmware/local_peer.h"
#include "tools/qmservice/service_peer.h"

namespace qmphone {

// The built-in peer stepped in the phone's thread: its loop runs when the
// phone's one poll finds its descriptors ready (after ServicePeer::open).
class SteppedPeer : public phone::LocalPeer {
 public:
  explicit SteppedPeer(qmservice::ServicePeer& peer) : peer_(peer) {}
  void append_pollfds(std::vector<pollfd>& out) const override { peer_.append_pollfds(out); }
  bool pump(std::span<const pollfd> polled) override { return peer_.pump(polled); }
  bool settled() const override { return peer_.settled(); }
  bool idle() const override { return peer_.open_connections() == 0; }

 private:
  qmservice::ServicePeer& peer_;
};

}  // namespace qmphone
