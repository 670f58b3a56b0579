#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "loopback_client.h"
#include "tools/qmservice/service_peer.h"

namespace peer_test {

using namespace std::chrono_literals;

// The agent's two requests, byte for byte; the texts are inserted as given.
std::string login_request(std::string_view email, std::string_view password);
std::string feed_request(const qmservice::Cookies& cookies, std::string_view email);

// Reads an answer the way the agent does: plain substring search over the
// whole answer. A cookie is the text after its key up to the next ';'.
std::optional<std::string> agent_cookie(std::string_view answer, std::string_view key);
std::optional<qmservice::Cookies> agent_cookies(std::string_view answer);
// The six counters after "info{id=", each key searched from where the
// previous value began, each value up to the next '}'; nothing when the
// marker or a key is missing or a value is not a number.
std::optional<qmservice::Counters> agent_counters(std::string_view answer);

// Escapes every byte but letters, digits and "-._~".
std::string percent_encode(std::string_view text);

// A running peer with one account.
class PeerTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kEmail = "anna@mail.example";
  static constexpr std::string_view kPassword = "s3cret";
  static constexpr qmservice::Counters kCounters{.messages = 5, .friends = 2, .events = 1,
                                                 .photos = 0, .videos = 7, .groups = 3};

  explicit PeerTest(qmservice::PeerOptions options = {}) : peer_(options) {}

  void SetUp() override {
    peer_.add_account(std::string(kEmail), std::string(kPassword), kCounters);
    port_ = peer_.start();
    ASSERT_NE(port_, 0);
  }

  // Logs in with the agent's request and returns the cookies it would keep.
  qmservice::Cookies login() {
    const Answer answer = round_trip(port_, login_request(percent_encode(kEmail), percent_encode(kPassword)));
    EXPECT_EQ(answer.end, End::Closed);
    const auto cookies = agent_cookies(answer.bytes);
    EXPECT_TRUE(cookies.has_value()) << answer.bytes;
    return cookies.value_or(qmservice::Cookies{});
  }

  Answer feed(const qmservice::Cookies& cookies) { return round_trip(port_, feed_request(cookies, kEmail)); }

  qmservice::ServicePeer peer_;
  std::uint16_t port_ = 0;
};

}  // namespace peer_test
