#include "phone/lib/sockets/route_table.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace phone::sockets {
namespace {

struct TargetCase {
  std::string host;
  std::uint16_t port;
  bool accepted;
};

class LoopbackTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LoopbackTarget, OnlyNumericLoopbackWithAPortIsAccepted) {
  const TargetCase& c = GetParam();
  RouteTable table;
  EXPECT_EQ(table.add(0xC000020A, 80, c.host, c.port), c.accepted) << c.host;
  EXPECT_EQ(table.size(), c.accepted ? 1u : 0u);
}

// The accepted hosts are numeric loopback addresses, with IPv6 also in brackets. The last one is
// 12 characters long with a NUL after the first nine, so code that stopped at the NUL would see a
// valid 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Targets, LoopbackTarget,
    ::testing::Values(TargetCase{"127.0.0.1", 8080, true}, TargetCase{"127.45.6.7", 8080, true},
                      TargetCase{"::1", 8080, true}, TargetCase{"[::1]", 8080, true},
                      TargetCase{"127.0.0.1", 0, false}, TargetCase{"128.0.0.1", 8080, false},
                      TargetCase{"192.0.2.10", 8080, false}, TargetCase{"0.0.0.0", 8080, false},
                      TargetCase{"::", 8080, false}, TargetCase{"::ffff:10.0.0.1", 8080, false},
                      TargetCase{"localhost", 8080, false}, TargetCase{"example.org", 8080, false},
                      TargetCase{"", 8080, false}, TargetCase{"127.1", 8080, false},
                      TargetCase{std::string("127.0.0.1\0.9", 12), 8080, false}));

TEST(RouteTable, FindsOnlyTheExactDestinationAndLaterEntriesReplace) {
  RouteTable table;
  ASSERT_TRUE(table.add(0xC000020A, 80, "127.0.0.1", 1000));
  ASSERT_TRUE(table.add(0xC000020A, 80, "127.0.0.1", 2000));
  EXPECT_EQ(table.size(), 1u);

  const auto found = table.find(0xC000020A, 80);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(found->address).sin_port), 2000);

  // A lookup must match both address and port; being one off in either finds nothing.
  EXPECT_FALSE(table.find(0xC000020A, 81));
  EXPECT_FALSE(table.find(0xC000020B, 80));
  // A refused add() must not disturb the entry already there: port 2000 stays, neither removed nor
  // changed to 3000.
  EXPECT_FALSE(table.add(0xC000020A, 80, "10.0.0.1", 3000));
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(table.find(0xC000020A, 80)->address).sin_port), 2000);
}

}  // namespace
}  // namespace phone::sockets
