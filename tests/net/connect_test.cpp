// Where a connect may go, and how its outcome is reported.
#include <gtest/gtest.h>

#include "net_stack_fixture.h"

namespace net_test {
namespace {

struct Destination {
  const char* name;
  // Most significant byte first: 0x0A000001 is 10.0.0.1.
  std::uint32_t ip;
  std::uint16_t port;
};

class UnroutedDestination : public NetStackTest, public ::testing::WithParamInterface<Destination> {};

// The refusal must be complete when connect returns: -1, nothing pending and no event later, so a
// program learns of it from the return value alone.
TEST_P(UnroutedDestination, IsRefusedAtOnceAndLeavesTheSocketUsable) {
  const int handle = create();
  EXPECT_EQ(connect_to(handle, GetParam().ip, GetParam().port), -1);
  EXPECT_FALSE(stack_.has_pending_activity());
  EXPECT_TRUE(stack_.poll(std::chrono::milliseconds(0)).empty());
  // Nothing was left half-done: the same socket can still go where a route leads.
  EXPECT_EQ(connect_to(handle), 0);
  // Shows that the second connect really reached the host's listener and did not just return 0.
  EXPECT_TRUE(listener_.accept().valid());
}

INSTANTIATE_TEST_SUITE_P(Destinations, UnroutedDestination,
                         ::testing::Values(Destination{"OtherAddress", 0x0A000001, 80},
                                           Destination{"OtherPort", server_ip, 443},
                                           Destination{"LoopbackItself", 0x7F000001, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

// A route's host must be a loopback address written as a number: even the name localhost is turned
// down. The connect at the end checks that a rejected route left no entry behind.
TEST_F(NetStackTest, NonLoopbackRouteIsNotEntered) {
  EXPECT_FALSE(stack_.add_route(0x0A000001, 80, "10.0.0.1", 80));
  EXPECT_FALSE(stack_.add_route(0x0A000001, 80, "localhost", 80));
  EXPECT_EQ(connect_to(create(), 0x0A000001, 80), -1);
}

TEST_F(NetStackTest, ConnectReportsConnectedOnce) {
  const int handle = create();
  ASSERT_EQ(connect_to(handle), 0);
  EXPECT_TRUE(stack_.has_pending_activity());
  EXPECT_EQ(connect_to(handle), -1);  // already on its way
  Peer peer = listener_.accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::connected); }));
  // Extra polls give a repeated connected event the chance to show up before the codes are
  // compared.
  for (int i = 0; i < 3; ++i) pump_.poll_once(std::chrono::milliseconds(0));
  EXPECT_EQ(pump_.codes_of(handle), std::vector<Code>{Code::connected});
  EXPECT_EQ(connect_to(handle), -1);
  // Connected and waiting for an answer: the clock must wait for the network.
  EXPECT_TRUE(stack_.has_pending_activity());
}

// Nobody listens on the port, and the host may report that at once or only later, so both outcomes
// are accepted. They differ in who closes the socket: after -1 the program still must, after an
// ended event it is already gone and close returns -1.
TEST_F(NetStackTest, ConnectToAClosedPortFailsOrEnds) {
  Listener closed("127.0.0.1", /*listening=*/false);  // bound, so no one else takes the port
  ASSERT_TRUE(closed.valid());
  ASSERT_TRUE(stack_.add_route(server_ip, 8080, "127.0.0.1", closed.port()));
  const int handle = create();
  if (connect_to(handle, server_ip, 8080) == -1) {
    EXPECT_EQ(stack_.close(handle), 0);  // refused at once; still the program's to close
    return;
  }
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::ended); }));
  // Neither connected nor peer_closed may come first, since no connection ever existed.
  EXPECT_EQ(pump_.codes_of(handle), std::vector<Code>{Code::ended});
  EXPECT_EQ(stack_.total_open(), 0);
  EXPECT_FALSE(stack_.has_pending_activity());
  EXPECT_EQ(stack_.close(handle), -1);
}

TEST_F(NetStackTest, Ipv6LoopbackRoute) {
  Listener v6("::1");
  if (!v6.valid()) GTEST_SKIP() << "the host has no IPv6 loopback";
  ASSERT_TRUE(stack_.add_route(server_ip, 81, "::1", v6.port()));
  const int handle = create();
  ASSERT_EQ(connect_to(handle, server_ip, 81), 0);
  Peer peer = v6.accept();
  ASSERT_TRUE(peer.valid());
  EXPECT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::connected); }));
}

TEST_F(NetStackTest, WithoutDataConnectionConnectIsRefused) {
  stack_.set_available(false);
  EXPECT_FALSE(stack_.available());
  // Creating a socket works without a data connection; only the connect is refused, and the same
  // handle connects once the connection is back.
  const int handle = create();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(connect_to(handle), -1);

  stack_.set_available(true);
  EXPECT_TRUE(stack_.available());
  EXPECT_EQ(connect_to(handle), 0);
}

// Covers three states at once: connected, still connecting, and created but never connected. The
// first two must end; the third has no connection to lose.
TEST_F(NetStackTest, LosingTheDataConnectionEndsOpenSockets) {
  Peer peer;
  const int connected = open_connected(peer);
  ASSERT_GE(connected, 0);
  const int connecting = create();
  ASSERT_EQ(connect_to(connecting), 0);
  const int idle = create();

  stack_.set_available(false);
  // The ended events are delivered by polling, not by set_available itself.
  ASSERT_TRUE(pump_.run_until(
      [&] { return pump_.saw(connected, Code::ended) && pump_.saw(connecting, Code::ended); }));
  EXPECT_EQ(pump_.codes_of(connected), (std::vector<Code>{Code::connected, Code::ended}));
  // Whether this socket got as far as connected is left open, so its full list of codes is not
  // compared.
  EXPECT_FALSE(pump_.saw(connecting, Code::peer_closed));
  EXPECT_TRUE(peer.sees_end());
  EXPECT_FALSE(stack_.has_pending_activity());
  EXPECT_EQ(stack_.total_open(), 1);  // the socket that never connected stays the program's
  EXPECT_EQ(stack_.owner_of(idle), owner);
}

}  // namespace
}  // namespace net_test
