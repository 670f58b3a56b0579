// Handles, limits and per-program accounting.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "net_stack_fixture.h"

namespace net_test {
namespace {

using phone::sockets::NetStack;

// The arguments are family, type, protocol and owner. The first three calls each spoil one of
// them; protocols 6 and 0 both work, and the final count of 2 shows that refused calls take up no
// entry.
TEST_F(NetStackTest, OnlyIpv4StreamSocketsAreCreated) {
  EXPECT_EQ(stack_.create(2, 1, 0, owner), -1);
  EXPECT_EQ(stack_.create(1, 2, 0, owner), -1);
  EXPECT_EQ(stack_.create(1, 1, 17, owner), -1);
  EXPECT_GE(stack_.create(1, 1, 6, owner), 0);
  EXPECT_GE(stack_.create(1, 1, 0, owner), 0);
  EXPECT_EQ(stack_.total_open(), 2);
}

TEST_F(NetStackTest, UnknownAndClosedHandlesFailEveryCall) {
  const int handle = create();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(stack_.close(handle), 0);
  std::array<std::uint8_t, 8> buffer{};
  // The handle just closed has to behave like a number that was never valid. Closing it a second
  // time fails and must not lower the count again.
  for (const int bad : {handle, -1, 0, 12345}) {
    EXPECT_EQ(stack_.close(bad), -1) << bad;
    EXPECT_EQ(connect_to(bad), -1) << bad;
    EXPECT_EQ(stack_.send(bad, buffer), -1) << bad;
    EXPECT_EQ(stack_.receive(bad, buffer), -1) << bad;
    EXPECT_EQ(stack_.shutdown(bad, 2), -1) << bad;
    EXPECT_FALSE(stack_.owner_of(bad)) << bad;
  }
  EXPECT_EQ(stack_.total_open(), 0);
}

TEST_F(NetStackTest, UnconnectedSocketRefusesDataCalls) {
  const int handle = create();
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_EQ(stack_.send(handle, buffer), -1);
  EXPECT_EQ(stack_.receive(handle, buffer), -1);
  EXPECT_EQ(stack_.shutdown(handle, 2), -1);
  // The refused calls must leave no event behind, and the socket itself survives them: the close
  // at the end still succeeds.
  EXPECT_TRUE(stack_.poll(std::chrono::milliseconds(0)).empty());
  EXPECT_FALSE(stack_.has_pending_activity());
  EXPECT_EQ(stack_.close(handle), 0);
}

class SmallSocketTable : public NetStackTest {
 protected:
  SmallSocketTable() : NetStackTest(options()) {}
  static phone::sockets::NetStackOptions options() {
    phone::sockets::NetStackOptions small;
    small.max_sockets = 4;
    return small;
  }
};

TEST_F(SmallSocketTable, ExhaustionRefusesAndHandlesAreNeverReused) {
  std::vector<int> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(create());
  // Handles must rise strictly, which the check after the refill relies on.
  for (std::size_t i = 1; i < handles.size(); ++i) EXPECT_GT(handles[i], handles[i - 1]);
  EXPECT_GE(handles.front(), 0);
  EXPECT_EQ(create(), -1);

  // Closing the second of four frees room for exactly one more socket. The new handle must still
  // be above the fourth, so a program holding the old number can never reach the new socket.
  ASSERT_EQ(stack_.close(handles[1]), 0);
  const int again = create();
  EXPECT_GT(again, handles.back());
  EXPECT_EQ(create(), -1);
}

TEST_F(NetStackTest, AccountingPerOwnerAndCloseAllReleasesHostSockets) {
  Peer peer;
  const int connected = open_connected(peer);  // belongs to `owner`
  ASSERT_GE(connected, 0);
  const int other_owner = owner + 1;
  const int kept_a = stack_.create(1, 1, 0, other_owner);
  const int kept_b = stack_.create(1, 1, 0, other_owner);
  // The second socket of `owner`, never connected: two for each owner make the total of 4.
  // close_all() then has to end both of this owner's, whatever their state, and leave the other
  // two.
  create();
  EXPECT_EQ(stack_.open_count(owner), 2);
  EXPECT_EQ(stack_.open_count(other_owner), 2);
  EXPECT_EQ(stack_.open_count(99), 0);
  EXPECT_EQ(stack_.total_open(), 4);
  EXPECT_EQ(stack_.owner_of(kept_a), other_owner);

  EXPECT_EQ(stack_.close_all(owner), 2);
  EXPECT_EQ(stack_.open_count(owner), 0);
  EXPECT_EQ(stack_.total_open(), 2);
  EXPECT_EQ(stack_.close(connected), -1);
  EXPECT_EQ(stack_.close(kept_b), 0);
  // The host socket really went away: the peer reads the end of the stream.
  EXPECT_TRUE(peer.sees_end());
  // kept_a is still open here, but a socket that was never connected does not count as pending
  // activity.
  EXPECT_FALSE(stack_.has_pending_activity());
}

}  // namespace
}  // namespace net_test
