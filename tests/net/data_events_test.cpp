// Data and end-of-connection events, in the order a program relies on: it
// reads in answer to 140 and parses what it has on 142.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_stack_fixture.h"

namespace net_test {
namespace {

using phone::sockets::TrafficDirection;

constexpr auto no_wait = std::chrono::milliseconds(0);

TEST_F(NetStackTest, DataEventThenReceiveHandsOutTheBytes) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(receive(handle), "");  // nothing waiting: 0, not an error
  std::array<std::uint8_t, 4> probe{};
  EXPECT_EQ(stack_.receive(handle, probe), 0);

  ASSERT_TRUE(peer.send_all("HTTP/1.0 200 OK\r\n"));
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::data_arrived); }));
  EXPECT_EQ(receive(handle), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(receive(handle), "");
}

TEST_F(NetStackTest, DataEventIsNotRepeatedUntilTheProgramReceives) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(peer.send_all("0123456789"));
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::data_arrived); }));
  for (int i = 0; i < 5; ++i) pump_.poll_once(no_wait);
  EXPECT_EQ(pump_.codes_of(handle), (std::vector<Code>{Code::connected, Code::data_arrived}));

  // A partial read leaves data waiting: one new event for the rest.
  EXPECT_EQ(receive(handle, 4), "0123");
  EXPECT_EQ(pump_.poll_once(no_wait), (std::vector<SocketEvent>{{handle, Code::data_arrived}}));
  EXPECT_TRUE(pump_.poll_once(no_wait).empty());
  EXPECT_EQ(receive(handle), "456789");
  EXPECT_TRUE(pump_.poll_once(no_wait).empty());
}

// The heart of the ordering: the peer has sent its answer and closed, but
// 142 waits until every posted 140 was answered and every byte handed out.
TEST_F(NetStackTest, PeerCloseIsReportedOnlyAfterEverythingWasReceived) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(peer.send_all("HTTP/1.0 200 OK\r\n\r\nanswer"));
  peer.close();

  // Once the stack has seen the FIN it waits only for the program, so it
  // no longer holds the clock; and it still has said nothing but 140.
  ASSERT_TRUE(pump_.run_until([&] { return !stack_.has_pending_activity(); }));
  for (int i = 0; i < 3; ++i) pump_.poll_once(no_wait);
  EXPECT_EQ(pump_.codes_of(handle), (std::vector<Code>{Code::connected, Code::data_arrived}));

  EXPECT_EQ(receive(handle, 10), "HTTP/1.0 2");
  EXPECT_EQ(pump_.poll_once(no_wait), (std::vector<SocketEvent>{{handle, Code::data_arrived}}));
  EXPECT_EQ(receive(handle), "00 OK\r\n\r\nanswer");
  EXPECT_EQ(pump_.poll_once(no_wait),
            (std::vector<SocketEvent>{{handle, Code::peer_closed}, {handle, Code::ended}}));

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pump_.poll_once(no_wait).empty());
  std::array<std::uint8_t, 4> probe{};
  EXPECT_EQ(stack_.receive(handle, probe), -1);
  EXPECT_EQ(stack_.close(handle), -1);  // the platform ended it already
  EXPECT_EQ(stack_.open_count(owner), 0);
  EXPECT_FALSE(stack_.has_pending_activity());
}

TEST_F(NetStackTest, PeerCloseWithoutDataEndsAtOnce) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  peer.close();
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::ended); }));
  EXPECT_EQ(pump_.codes_of(handle), (std::vector<Code>{Code::connected, Code::peer_closed, Code::ended}));
}

// A socket the program has abandoned (its events ignored) keeps its unread
// answer but must not keep the phone's clock waiting; unload closes it.
TEST_F(NetStackTest, AbandonedSocketNeitherEndsNorHoldsTheClock) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(peer.send_all("never read"));
  peer.close();
  ASSERT_TRUE(pump_.run_until([&] { return !stack_.has_pending_activity(); }));
  EXPECT_EQ(pump_.codes_of(handle), (std::vector<Code>{Code::connected, Code::data_arrived}));
  EXPECT_EQ(stack_.open_count(owner), 1);
  EXPECT_EQ(stack_.close_all(owner), 1);
}

// A reset ends the socket with 143 and no 142. What was received but not yet
// handed out is dropped: receive fails from then on.
TEST_F(NetStackTest, ResetEndsTheSocketWithoutPeerClose) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(peer.send_all("partial"));
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::data_arrived); }));
  peer.reset();

  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::ended); }));
  EXPECT_EQ(pump_.codes_of(handle), (std::vector<Code>{Code::connected, Code::data_arrived, Code::ended}));
  EXPECT_EQ(receive(handle), "");
  std::array<std::uint8_t, 4> probe{};
  EXPECT_EQ(stack_.receive(handle, probe), -1);
  EXPECT_EQ(stack_.send(handle, probe), -1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pump_.poll_once(no_wait).empty());
  EXPECT_EQ(stack_.total_open(), 0);
}

// Writing into a connection the peer has reset must fail cleanly, never
// raise SIGPIPE (which would end this test binary).
TEST_F(NetStackTest, SendingToAResetPeerFailsWithoutSignal) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  peer.reset();
  bool failed = false;
  ASSERT_TRUE(pump_.run_until([&] {
    failed = failed || stack_.send(handle, as_bytes("more")) == -1;
    return failed && pump_.saw(handle, Code::ended);
  }));
  EXPECT_FALSE(pump_.saw(handle, Code::peer_closed));
}

TEST_F(NetStackTest, RequestAndAnswerPassIntactAndAreReportedAsTraffic) {
  std::string sent_log;
  std::string received_log;
  stack_.set_traffic_observer([&](int, TrafficDirection direction, std::span<const std::uint8_t> bytes) {
    (direction == TrafficDirection::sent ? sent_log : received_log).append(bytes.begin(), bytes.end());
  });
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  const std::string request = "GET /feed.php HTTP/1.0\r\nHost: quillmora.example\r\n\r\n";
  EXPECT_EQ(stack_.send(handle, as_bytes(request)), static_cast<int>(request.size()));
  EXPECT_EQ(peer.read_exactly(request.size()), request);
  ASSERT_TRUE(peer.send_all("answer"));
  ASSERT_TRUE(pump_.run_until([&] { return pump_.saw(handle, Code::data_arrived); }));
  EXPECT_EQ(receive(handle), "answer");
  EXPECT_EQ(sent_log, request);
  EXPECT_EQ(received_log, "answer");
}

TEST_F(NetStackTest, PeerThatNeverAnswersKeepsTheSocketOpenAndQuiet) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(stack_.send(handle, as_bytes(request)), static_cast<int>(request.size()));
  EXPECT_EQ(peer.read_exactly(request.size()), request);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pump_.poll_once(std::chrono::milliseconds(5)).empty());
  EXPECT_TRUE(stack_.has_pending_activity());
  EXPECT_EQ(stack_.shutdown(handle, 2), 0);
  EXPECT_EQ(stack_.close(handle), 0);
  EXPECT_FALSE(stack_.has_pending_activity());
  EXPECT_TRUE(peer.sees_end());
}

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// The program reads in small pieces, one per 140; the peer writes as fast as
// the kernel takes it. The whole answer must arrive in order before 142.
TEST_F(NetStackTest, LargeAnswerArrivesIntactAcrossManyDataEvents) {
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  const std::string answer = pattern(100 * 1024);
  std::string got;
  bool ended_after_everything = false;
  pump_.on_event([&](const SocketEvent& event) {
    if (event.handle != handle) return;
    if (event.code == Code::data_arrived) got += receive(handle, 4096);
    if (event.code == Code::peer_closed) ended_after_everything = got.size() == answer.size();
  });

  std::size_t written = 0;
  ASSERT_TRUE(pump_.run_until(
      [&] {
        if (written < answer.size()) {
          written += peer.write_some(as_bytes(answer).subspan(written));
          if (written == answer.size()) peer.close();
        }
        return pump_.saw(handle, Code::ended);
      },
      5000));
  EXPECT_TRUE(ended_after_everything);
  EXPECT_EQ(got.size(), answer.size());
  EXPECT_TRUE(got == answer);
  const auto codes = pump_.codes_of(handle);
  EXPECT_GE(std::count(codes.begin(), codes.end(), Code::data_arrived), 25);
  EXPECT_EQ(codes.back(), Code::ended);
}

// More than the kernel and the send buffer take: the count says how much was
// accepted, later polls write it, and the peer receives exactly that, in order.
TEST_F(NetStackTest, LargeSendIsAcceptedInPartAndFlushedByLaterPolls) {
  listener_.limit_receive_buffer(64 * 1024);
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  const std::string data = pattern(16 * 1024 * 1024);
  const int accepted = stack_.send(handle, as_bytes(data));
  ASSERT_GT(accepted, 0);
  ASSERT_LT(static_cast<std::size_t>(accepted), data.size());

  std::string arrived;
  ASSERT_TRUE(pump_.run_until(
      [&] {
        arrived += peer.read_available();
        return arrived.size() >= static_cast<std::size_t>(accepted);
      },
      2000));
  EXPECT_EQ(arrived.size(), static_cast<std::size_t>(accepted));
  EXPECT_TRUE(arrived == data.substr(0, static_cast<std::size_t>(accepted)));
}

class RoomySendBuffer : public NetStackTest {
 protected:
  RoomySendBuffer() : NetStackTest(options()) {}
  static phone::sockets::NetStackOptions options() {
    phone::sockets::NetStackOptions roomy;
    roomy.limits.send_buffer = 64 * 1024 * 1024;
    return roomy;
  }
};

// Bytes sent while older ones still wait must queue behind them even when
// the kernel has room again, and the FIN of a shutdown comes after all.
TEST_F(RoomySendBuffer, LaterSendsAndShutdownKeepTheirPlaceBehindQueuedBytes) {
  listener_.limit_receive_buffer(64 * 1024);
  Peer peer;
  const int handle = open_connected(peer);
  ASSERT_GE(handle, 0);
  const std::string data = pattern(16 * 1024 * 1024);
  ASSERT_EQ(stack_.send(handle, as_bytes(data)), static_cast<int>(data.size()));
  std::string arrived = peer.read_exactly(1);  // makes room in the kernel
  arrived += peer.read_available();
  EXPECT_EQ(stack_.send(handle, as_bytes("TAIL")), 4);
  EXPECT_EQ(stack_.shutdown(handle, 1), 0);
  EXPECT_EQ(stack_.send(handle, as_bytes("late")), -1);
  EXPECT_EQ(stack_.shutdown(handle, 3), -1);

  ASSERT_TRUE(pump_.run_until(
      [&] {
        arrived += peer.read_available();
        return arrived.size() >= data.size() + 4 && peer.sees_end(no_wait);
      },
      2000));
  EXPECT_EQ(arrived.size(), data.size() + 4);
  EXPECT_TRUE(arrived == data + "TAIL");
}

}  // namespace
}  // namespace net_test
