// The phone's sockets as the programs see them: routed only to the peer,
// events as message 1008 in their order, receive results that tell
// "nothing yet" from a real error.
#include <gmock/gmock.h>

#include <arpa/inet.h>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;

class NetworkSockets : public AgentTest {
 protected:
  NetworkSockets() {
    phone().dispatcher().add_message_hook([this](const Message& m, std::uint32_t) {
      if (m.code == kMsgSocketEvent) events_.push_back({static_cast<int>(m.data0.addr), static_cast<int>(m.data1.addr)});
    });
  }
  int connect_to(std::uint32_t ip, std::uint16_t port) {
    int h = phone().data_connection().create(1, 1, 0);
    EXPECT_GE(h, 1);
    return phone().data_connection().connect(h, htonl(ip), htons(port)) == 0 ? h : -h;
  }
  std::vector<std::pair<int, int>> events_;  // event, socket
};

TEST_F(NetworkSockets, OnlyTheRoutedServiceCanBeReached) {
  peer();
  const std::uint32_t server = phone::DataConnection::server_address();
  EXPECT_EQ(server, 0xC000020Au);  // the build's documentation address
  EXPECT_LT(connect_to(server, 81), 0);
  EXPECT_LT(connect_to(server + 1, 80), 0);
  EXPECT_LT(connect_to(0x7F000001, peer().port()), 0);  // loopback itself is not a phone address
  EXPECT_FALSE(phone().data_connection().route_service("192.0.2.1", 80));
  EXPECT_FALSE(phone().data_connection().route_service("localhost", 80));
  EXPECT_GT(connect_to(server, 80), 0);
  phone().data_connection().set_available(false);
  EXPECT_LT(connect_to(server, 80), 0);
  // Calls on unknown handles fail plainly.
  EXPECT_EQ(phone().data_connection().send(999, std::vector<std::uint8_t>(3)), -1);
  std::uint8_t scratch[4];
  EXPECT_EQ(phone().data_connection().receive(999, scratch), -1);
  EXPECT_EQ(phone().data_connection().close(999), -1);
}

TEST_F(NetworkSockets, EventsOfOneExchangeArriveInOrderAsMessage1008) {
  peer();
  int h = connect_to(phone::DataConnection::server_address(), 80);
  ASSERT_GT(h, 0);
  std::uint8_t piece[64];
  EXPECT_EQ(phone().data_connection().receive(h, piece), 0);  // connecting: nothing yet, no error
  ASSERT_TRUE(phone().run_until([&] { return !events_.empty(); }, 1000));
  ASSERT_EQ(events_.front(), std::make_pair(141, h));
  const std::string request = "GET /feed.php HTTP/1.0\r\nHost: x\r\n\r\n";
  ASSERT_EQ(phone().data_connection().send(h, {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}),
            static_cast<int>(request.size()));
  std::string answer;
  ASSERT_TRUE(phone().run_until(
      [&] {
        if (!events_.empty() && events_.back().first == 140) {
          for (int n; (n = phone().data_connection().receive(h, piece)) > 0;) answer.append(piece, piece + n);
        }
        return !events_.empty() && events_.back().first == 143;
      },
      1000));
  std::vector<int> codes;
  for (auto [code, socket] : events_) {
    EXPECT_EQ(socket, h);
    if (codes.empty() || codes.back() != code) codes.push_back(code);
  }
  EXPECT_THAT(codes, ElementsAre(141, 140, 142, 143));
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.0 403"));
  // The socket has ended: it no longer counts, and calls on it fail.
  EXPECT_EQ(phone().data_connection().total_open(), 0);
  EXPECT_EQ(phone().data_connection().receive(h, piece), -1);
}

}  // namespace
}  // namespace qmtest
