// The far side of the phone's sockets in tests: a listener on an ephemeral
// loopback port and the accepted connections, driven from the test's own
// thread. Every wait is bounded by poll() and returns as soon as the socket
// is ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace net_test {

using namespace std::chrono_literals;

class Peer {
 public:
  Peer() = default;
  explicit Peer(int fd) : fd_(fd) {}
  Peer(Peer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Peer& operator=(Peer&& other) noexcept;
  ~Peer() { close(); }

  bool valid() const { return fd_ >= 0; }
  // Writes everything, waiting for room at most `limit` in all.
  bool send_all(std::string_view bytes, std::chrono::milliseconds limit = 5s);
  // Writes what the kernel takes now.
  std::size_t write_some(std::span<const std::uint8_t> bytes);
  // Reads what is waiting now, without blocking.
  std::string read_available();
  // Reads until `count` bytes came or `limit` passed.
  std::string read_exactly(std::size_t count, std::chrono::milliseconds limit = 5s);
  // True once the other side's end of stream is next to read.
  bool sees_end(std::chrono::milliseconds limit = 5s);
  // Orderly end (FIN).
  void close();
  // Abortive end (RST).
  void reset();

 private:
  int fd_ = -1;
};

class Listener {
 public:
  // "127.0.0.1" or "::1"; valid() tells whether the host allowed it.
  explicit Listener(const char* address = "127.0.0.1", bool listening = true);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool valid() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // Connections accepted from now on take only this much before the sender
  // has to wait, so a large send is sure to outrun the kernel.
  void limit_receive_buffer(int bytes);
  Peer accept(std::chrono::milliseconds limit = 5s);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace net_test
