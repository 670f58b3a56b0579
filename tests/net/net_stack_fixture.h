// A stack with one route, from the phone's server address to a listener of
// the test, and helpers to open sockets through it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "loopback_peer.h"
#include "phone/lib/sockets/net_stack.h"
#include "stack_pump.h"

namespace net_test {

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline constexpr std::uint32_t server_ip = 0xC000020A;  // 192.0.2.10, host order
inline constexpr std::uint16_t server_port = 80;

class NetStackTest : public ::testing::Test {
 protected:
  static constexpr int owner = 7;

  explicit NetStackTest(phone::sockets::NetStackOptions options = {}) : stack_(options) {}

  void SetUp() override {
    ASSERT_TRUE(listener_.valid());
    ASSERT_TRUE(stack_.add_route(server_ip, server_port, "127.0.0.1", listener_.port()));
  }

  int connect_to(int handle, std::uint32_t ip = server_ip, std::uint16_t port = server_port) {
    return stack_.connect(handle, htonl(ip), htons(port));
  }

  int create() {
    using phone::sockets::NetStack;
    return stack_.create(NetStack::family_ipv4, NetStack::type_stream, 0, owner);
  }

  // A socket the stack has reported as connected (141), with its peer.
  int open_connected(Peer& peer) {
    const int handle = create();
    if (handle < 0 || connect_to(handle) != 0) return -1;
    peer = listener_.accept();
    if (!peer.valid() || !pump_.run_until([&] { return pump_.saw(handle, Code::connected); })) return -1;
    return handle;
  }

  // Receives like the program does: up to `limit` bytes per call.
  std::string receive(int handle, std::size_t limit = 16383) {
    std::string buffer(limit, '\0');
    const auto bytes = std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
    const int got = stack_.receive(handle, bytes);
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
  }

  phone::sockets::NetStack stack_;
  Listener listener_;
  StackPump pump_{stack_};
};

}  // namespace net_test
