// The adapter between the phone's stepped peer and the service peer.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "phone/firmware/local_peer.h"
#include "tools/qmservice/service_peer.h"

namespace qmphone {

// The built-in peer stepped in the phone's thread: its loop runs when the
// phone's one poll finds its descriptors ready (after ServicePeer::open).
// Given the phone's clock, the peer keeps its connections' deadlines in
// the phone's time: a pause of the phone (a debugger's) is no idle time,
// and a run is the same however fast the machine.
class SteppedPeer : public phone::LocalPeer {
 public:
  explicit SteppedPeer(qmservice::ServicePeer& peer) : peer_(peer) {}
  void append_pollfds(std::vector<pollfd>& out) const override { peer_.append_pollfds(out); }
  bool pump(std::span<const pollfd> polled) override { return peer_.pump(polled); }
  bool settled() const override { return peer_.settled(); }
  bool idle() const override { return peer_.open_connections() == 0; }
  std::optional<std::uint64_t> next_deadline() const override {
    auto d = peer_.next_deadline();
    if (!d) return std::nullopt;
    return tick_by(*d);
  }
  // `ticks` is the phone's clock (phone::Clock::source()), which outlives this.
  void keep_time_of(const std::uint64_t* ticks) {
    peer_.set_clock([ticks] { return time_of(*ticks); });
  }

  // A tick as a point in the peer's time, and the first tick at or after one.
  static std::chrono::steady_clock::time_point time_of(std::uint64_t tick) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tick * kNanosPerThirteenTicks / 13));
  }
  static std::uint64_t tick_by(std::chrono::steady_clock::time_point t) {
    const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(t.time_since_epoch()).count());
    return (ns * 13 + kNanosPerThirteenTicks - 1) / kNanosPerThirteenTicks;
  }

 private:
  // 13 ticks are 60 ms.
  static constexpr std::uint64_t kNanosPerThirteenTicks = 60'000'000;
  qmservice::ServicePeer& peer_;
};

}  // namespace qmphone
