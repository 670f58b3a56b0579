// One event loop serves every connection: idle ones are held cheaply, the
// loop runs in its own thread or in its host's, and the fault plan is state
// in that loop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "peer_fixture.h"
#include "stepped_peer.h"

namespace peer_test {
namespace {

using qmservice::Cookies;
using qmservice::Fault;
using qmservice::PeerOptions;
using qmservice::ServicePeer;

constexpr std::string_view kEmail = "anna@mail.example";
constexpr std::string_view kPassword = "s3cret";

// login_request inserts its arguments as given, so both are escaped here; the '@' of the address
// goes out as %40.
std::string agent_login() { return login_request(percent_encode(kEmail), percent_encode(kPassword)); }

// Connection can be neither copied nor moved, so each one sits behind a unique_ptr that the
// growing vector can move. A failed connect is reported with its errno but does not stop the loop:
// the result has count entries either way.
std::vector<std::unique_ptr<Connection>> open_idle(std::uint16_t port, int count) {
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < count; ++i) {
    idle.push_back(std::make_unique<Connection>(port, 2s));
    EXPECT_TRUE(idle.back()->ok()) << "connection " << i << ": errno " << idle.back()->error();
  }
  return idle;
}

TEST_F(PeerTest, HundredsOfIdleConnectionsDoNotKeepAnyoneWaiting) {
  // More than the 97 that once stopped the peer, each holding its slot.
  auto idle = open_idle(port_, 300);
  // No empty line ends this head, so the connection stays in the middle of a request while the
  // logins below are served.
  ASSERT_TRUE(idle.front()->send("GET /feed.php HTTP/1.0\r\nHost: qu"));
  for (int i = 0; i < 5; ++i) {
    // The 2 s limit turns a login that has to queue behind the idle connections into
    // End::TimedOut, which fails the check below.
    Connection client(port_, 2s);
    ASSERT_TRUE(client.send(agent_login()));
    const Answer answer = client.receive_all();
    ASSERT_EQ(answer.end, End::Closed) << "login " << i;
    ASSERT_TRUE(agent_cookies(answer.bytes).has_value()) << answer.bytes;
  }
  EXPECT_EQ(agent_counters(feed(login()).bytes), kCounters);
  // A lower bound, which leaves room for a finished login that the peer's own thread still counts.
  EXPECT_GE(peer_.open_connections(), 300u);
  // Destroying the Connections closes their sockets, and the peer can become idle only after that.
  // The half-sent request is then the newest record, behind the logins and the feed.
  idle.clear();
  EXPECT_TRUE(peer_.wait_until_idle(10s));
  // The unfinished head is kept once its client has gone.
  EXPECT_EQ(peer_.requests().back().raw, "GET /feed.php HTTP/1.0\r\nHost: qu");
}

// The peer is opened with open() and not start(), so it makes progress only while the test pumps
// it. A blocking receive_all() would wait here for a peer that nobody drives; answers are read
// through drive() or step() instead.
class SteppedPeerTest : public ::testing::Test {
 protected:
  explicit SteppedPeerTest(PeerOptions options = {}) : peer_(options) {}
  void SetUp() override {
    peer_.add_account(std::string(kEmail), std::string(kPassword), kCounters);
    port_ = peer_.open();
    ASSERT_NE(port_, 0);
  }

  // Connecting and sending need no pump: the kernel completes the handshake from the listen
  // backlog and buffers the request. The peer sees both once drive() runs.
  Answer exchange(std::string_view request, Turns& turns) {
    Connection client(port_, 2s);
    EXPECT_TRUE(client.ok());
    EXPECT_TRUE(client.send(request));
    return drive(peer_, client, turns);
  }
  Cookies login() {
    Turns turns;
    // An answer that lacks one of the four cookies becomes an empty Cookies, which callers can
    // compare against to notice a failed login.
    return agent_cookies(exchange(agent_login(), turns).bytes).value_or(Cookies{});
  }

  static constexpr qmservice::Counters kCounters{.messages = 3, .friends = 1};
  ServicePeer peer_;
  std::uint16_t port_ = 0;
};

TEST_F(SteppedPeerTest, AnswersInTheCallersLoopWithoutAThreadAndSettlesAfter) {
  EXPECT_TRUE(peer_.settled()) << "nothing to send before anyone came";
  auto idle = open_idle(port_, 200);
  Turns turns;
  const Answer answer = exchange(feed_request(login(), kEmail), turns);
  EXPECT_EQ(answer.end, End::Closed);
  EXPECT_EQ(agent_counters(answer.bytes), kCounters);
  // These turns belong to the feed alone, since login() keeps a Turns of its own.
  EXPECT_LT(turns.pumps, 10) << "a whole answer goes out in one write";
  // Idle connections wait for a request: they leave the peer settled.
  while (peer_.pump()) {
  }
  EXPECT_TRUE(peer_.settled());
  // The login and the feed used one connection each and both have ended, hence 200 still open, 202
  // accepted and 2 requests.
  EXPECT_EQ(peer_.open_connections(), 200u);
  EXPECT_EQ(peer_.connections_accepted(), 202u);
  EXPECT_EQ(peer_.request_count(), 2u);
}

TEST_F(SteppedPeerTest, PolledEntriesFromBeforeAChangeAreNotTrusted) {
  // The entries of one poll name connections by place; once a pump has
  // accepted or closed one, a caller's older list must not be acted on.
  Connection client(port_, 2s);
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.send(agent_login()));
  std::vector<pollfd> before;
  peer_.append_pollfds(before);
  ASSERT_GT(::poll(before.data(), before.size(), 1000), 0);
  ASSERT_TRUE(peer_.pump(before));
  ASSERT_EQ(peer_.connections_accepted(), 1u);
  Answer answer;
  for (int turn = 0; turn < 1000 && !client.receive_available(answer); ++turn) {
    std::vector<pollfd> now;
    peer_.append_pollfds(now);
    ::poll(now.data(), now.size(), 100);
    peer_.pump(before);  // stale: the peer looks for itself
  }
  EXPECT_EQ(answer.end, End::Closed);
  EXPECT_TRUE(agent_cookies(answer.bytes).has_value());
  EXPECT_EQ(peer_.open_connections(), 0u);
}

TEST_F(SteppedPeerTest, EachFaultActsInTheLoopAndHoldsThePeerUnsettledWhileItSends) {
  // One login serves all cases. Another one inside the loop would replace this session and spend
  // the fault's single use.
  const Cookies cookies = login();
  Turns normal_turns;
  // The answer without a fault is the yardstick: a whole answer must equal it, and one cut by a
  // reset must be its beginning.
  const Answer normal = exchange(feed_request(cookies, kEmail), normal_turns);
  ASSERT_EQ(normal.end, End::Closed);
  const struct {
    Fault fault;
    End end;
    std::string_view starts;  // the answer's first bytes
    bool whole;               // the normal answer, byte for byte
    bool one_byte_a_turn;
  } cases[] = {
      {Fault::None, End::Closed, "HTTP/1.0 200 ", true, false},
      {Fault::Dribble, End::Closed, "HTTP/1.0 200 ", true, true},
      {Fault::ResetMidAnswer, End::Reset, "HTTP/1.0 200 ", false, false},
      {Fault::ErrorPage, End::Closed, "HTTP/1.0 500 ", false, false},
      {Fault::Oversize, End::Closed, "HTTP/1.0 200 ", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(qmservice::fault_name(c.fault)));
    ASSERT_TRUE(peer_.set_fault(c.fault, 1));
    Turns turns;
    const Answer answer = exchange(feed_request(cookies, kEmail), turns);
    EXPECT_EQ(answer.end, c.end);
    EXPECT_TRUE(answer.bytes.starts_with(c.starts)) << answer.bytes;
    if (c.whole) {
      EXPECT_EQ(answer.bytes, normal.bytes);
    }
    // The cut may fall anywhere after the status, so the bytes are compared as a prefix and not by
    // a fixed length.
    if (c.end == End::Reset) {
      EXPECT_TRUE(normal.bytes.starts_with(answer.bytes));
    }
    if (c.one_byte_a_turn) {
      // At one byte a turn the peer is unsettled after every turn but the last, so 200 bytes take
      // at least 199 unsettled turns; the + 1 makes up for the last one.
      EXPECT_GE(turns.unsettled + 1, static_cast<int>(normal.bytes.size()));
    } else {
      EXPECT_LE(turns.unsettled, 1);
    }
    EXPECT_TRUE(peer_.settled());
    EXPECT_EQ(peer_.fault(), Fault::None) << "one use";
  }
}

TEST_F(SteppedPeerTest, AStalledRequestLeavesThePeerSettledUntilTheClientGoes) {
  ASSERT_TRUE(peer_.set_fault(Fault::Stall, 1));
  Connection client(port_, 2s);
  ASSERT_TRUE(client.send(agent_login()));
  // The loop below ends when the request is recorded, or after 100 pumps, so a peer that never
  // reads fails the assertion instead of hanging the test.
  Turns turns;
  while (peer_.request_count() == 0 && turns.pumps < 100) step(peer_, client.fd(), 1000, turns);
  ASSERT_EQ(peer_.request_count(), 1u);
  Answer answer;
  // Further turns give an answer the chance to appear before the test checks that none has come.
  for (int i = 0; i < 5; ++i) step(peer_, client.fd(), 0, turns);
  // False means open with nothing left to read; a closed, reset or failed connection would give
  // true.
  EXPECT_FALSE(client.receive_available(answer));
  EXPECT_TRUE(answer.bytes.empty());
  EXPECT_TRUE(peer_.settled()) << "stalling by plan";
  EXPECT_EQ(peer_.open_connections(), 1u);
  client.close();
  EXPECT_TRUE(peer_.wait_until_idle(10s)) << "a stepped peer is pumped by its waits";
  // The plan was used up by the request, so the next login is answered.
  EXPECT_NE(login(), Cookies{});
}

TEST_F(SteppedPeerTest, AnIdleConnectionTakesNoUseOfAConnectionFault) {
  ASSERT_TRUE(peer_.set_fault(Fault::Stall, 1));
  Connection idle(port_, 2s);
  Turns turns;
  // This turn runs before the connection has sent anything, so the peer meets the connection first
  // and its request later.
  step(peer_, -1, 0, turns);
  ASSERT_TRUE(idle.send(agent_login()));
  while (peer_.request_count() == 0 && turns.pumps < 100) step(peer_, idle.fd(), 1000, turns);
  EXPECT_EQ(peer_.fault(), Fault::None) << "the use went to the first request";
  EXPECT_NE(login(), Cookies{});
}

class SteppedTimeoutTest : public SteppedPeerTest {
 protected:
  // 50 ms is far below the clients' 2 s receive limit, so the peer's deadline comes first.
  SteppedTimeoutTest() : SteppedPeerTest(PeerOptions{.idle_timeout = 50ms}) {}
};

TEST_F(SteppedTimeoutTest, TheTimeoutWakesThePollAndClosesTheIdleConnection) {
  Connection silent(port_, 2s);
  // The timeout has to cover a client that stops inside its request line as well as one that never
  // speaks.
  Connection unfinished(port_, 2s);
  ASSERT_TRUE(unfinished.send("GET /login.php?email=a"));
  Turns turns;
  const Answer first = drive(peer_, silent, turns, 200);
  const Answer second = drive(peer_, unfinished, turns, 200);
  EXPECT_EQ(first.end, End::Closed);
  EXPECT_EQ(second.end, End::Closed);
  EXPECT_TRUE(first.bytes.empty() && second.bytes.empty());
  EXPECT_LT(turns.pumps, 50) << "woken by the deadline, not by spinning";
  EXPECT_EQ(peer_.open_connections(), 0u);
  // Only the connection that sent bytes leaves a record, and that record is incomplete because its
  // head never reached the empty line.
  ASSERT_EQ(peer_.requests().size(), 1u);
  EXPECT_FALSE(peer_.requests()[0].complete);
}

TEST_F(SteppedPeerTest, WithAClockOfItsOwnAnIdleConnectionLastsAsLongAsThatClockSays) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point now{};  // the stepper's time, which stands still unless moved
  peer_.set_clock([&] { return now; });
  Connection silent(port_, 2s);
  Turns turns;
  while (peer_.open_connections() == 0 && turns.pumps < 100) step(peer_, silent.fd(), 100, turns);
  ASSERT_EQ(peer_.open_connections(), 1u);
  EXPECT_EQ(peer_.next_deadline(), now + 10s);
  const struct {
    std::chrono::milliseconds at;
    bool open;
  } cases[] = {{0ms, true}, {9'999ms, true}, {10'000ms, false}};
  for (const auto& c : cases) {
    now = Clock::time_point(c.at);
    // Nothing is ready on any descriptor: the pump looks at the deadline.
    peer_.pump();
    EXPECT_EQ(peer_.open_connections(), c.open ? 1u : 0u) << c.at.count();
  }
  EXPECT_EQ(peer_.next_deadline(), std::nullopt);
  Answer answer;
  while (!silent.receive_available(answer) && turns.pumps < 200) step(peer_, silent.fd(), 100, turns);
  EXPECT_EQ(answer.end, End::Closed);
}

TEST_F(SteppedPeerTest, AForkedCopyRenewsItsOwnDescriptorsAndDropsCallersItDidNotAccept) {
  EXPECT_TRUE(peer_.renew_after_fork());
  // One that came before the copy took over is not this copy's.
  Connection earlier(port_, 2s);
  ASSERT_TRUE(earlier.ok());
  EXPECT_TRUE(peer_.renew_after_fork());
  Answer dropped;
  Turns turns;
  while (!earlier.receive_available(dropped) && turns.pumps < 200) step(peer_, earlier.fd(), 100, turns);
  EXPECT_NE(dropped.end, End::TimedOut);
  EXPECT_TRUE(dropped.bytes.empty());
  EXPECT_EQ(peer_.connections_accepted(), 0u);
  // The renewed peer serves as before, and refuses to renew with a connection open.
  EXPECT_NE(login(), Cookies{});
  Connection open(port_, 2s);
  while (peer_.open_connections() == 0 && turns.pumps < 400) step(peer_, open.fd(), 100, turns);
  EXPECT_FALSE(peer_.renew_after_fork());
}

}  // namespace
}  // namespace peer_test
