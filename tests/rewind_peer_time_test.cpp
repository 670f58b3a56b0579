// A peer stepped by the phone keeps its deadlines in the phone's time: the
// phone's clock stops at such a deadline as at a timer and pumps the peer,
// though none of its descriptors is ready; the tick and the peer's time
// convert both ways without drift.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "phone/firmware/local_peer.h"
#include "tests/phone_fixture.h"
#include "tools/qmphone/stepped_peer.h"

namespace qmtest {
namespace {

// A peer with nothing to poll and one deadline, which a pump clears.
class DeadlinePeer : public phone::LocalPeer {
 public:
  explicit DeadlinePeer(phone::Phone& phone) : phone_(phone) {}
  void append_pollfds(std::vector<pollfd>&) const override {}
  bool pump(std::span<const pollfd>) override {
    pumped_at.push_back(phone_.now());
    deadline.reset();
    return true;
  }
  bool settled() const override { return true; }
  bool idle() const override { return !deadline; }
  std::optional<std::uint64_t> next_deadline() const override { return deadline; }

  std::optional<std::uint64_t> deadline;
  std::vector<std::uint64_t> pumped_at;

 private:
  phone::Phone& phone_;
};

class RewindPeerTime : public PhoneTest {};

TEST_F(RewindPeerTime, TheClockStopsAtThePeersDeadlineAndPumpsIt) {
  DeadlinePeer peer(phone());
  phone().set_local_peer(&peer);
  peer.deadline = 1234;
  phone().run_for(5000);
  EXPECT_EQ(peer.pumped_at, std::vector<std::uint64_t>{1234});
  EXPECT_EQ(phone().now(), 5000u);
  // A deadline already passed is pumped at once; one past the run's end waits.
  peer.deadline = 10;
  phone().run_for(1);
  peer.deadline = 99'999;
  phone().run_for(1000);
  EXPECT_EQ(peer.pumped_at, (std::vector<std::uint64_t>{1234, 5000}));
  phone().set_local_peer(nullptr);
}

TEST_F(RewindPeerTime, TicksAndThePeersTimeConvertBothWays) {
  using qmphone::SteppedPeer;
  const std::uint64_t ticks[] = {0, 1, 12, 13, 13'000, 216'667, 6'851'520'000};  // ... 366 days
  for (std::uint64_t t : ticks) {
    EXPECT_EQ(SteppedPeer::tick_by(SteppedPeer::time_of(t)), t) << t;
    // Ten seconds after a tick come due at the first tick at or after them.
    const auto due = SteppedPeer::time_of(t) + std::chrono::seconds(10);
    const std::uint64_t d = SteppedPeer::tick_by(due);
    EXPECT_GE(SteppedPeer::time_of(d), due) << t;
    EXPECT_LT(SteppedPeer::time_of(d - 1), due) << t;
  }
  EXPECT_EQ(SteppedPeer::tick_by(SteppedPeer::time_of(0) + std::chrono::minutes(1)), 13'000u);
}

}  // namespace
}  // namespace qmtest
