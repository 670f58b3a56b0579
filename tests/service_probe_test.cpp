// The runner's start-up look for an outside service: it tells whether
// something listens without connecting, so a service never logs a
// connection that sent it nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tools/qmphone/service_probe.h"

namespace {

using qmphone::endpoint_listens;

// A socket on `host`, bound to a free port, listening or only bound.
class Socket {
 public:
  Socket(const std::string& host, bool listening) {
    sockaddr_storage a{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      size = sizeof *v6;
    }
    fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || (listening && ::listen(fd_, 8) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      close_now();
      return;
    }
    port_ = ntohs(a.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  }
  ~Socket() { close_now(); }
  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // Whether a connection waits to be accepted.
  bool has_caller() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(ServiceProbe, TellsWhatListensWithoutConnecting) {
  const struct {
    const char* name;
    std::string bound_on;  // the socket's address
    bool listening;
    std::string asked;  // the endpoint looked for, at the socket's port
    bool listens;
  } cases[] = {
      {"a listener on 127.0.0.1", "127.0.0.1", true, "127.0.0.1", true},
      {"another loopback address", "127.0.0.2", true, "127.0.0.2", true},
      {"a listener on another address", "127.0.0.2", true, "127.0.0.1", false},
      {"bound, not listening", "127.0.0.1", false, "127.0.0.1", false},
      {"a listener on ::1", "::1", true, "::1", true},
      {"::1 is not 127.0.0.1", "::1", true, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket s(c.bound_on, c.listening);
    if (!s.ok() && c.bound_on == "::1") continue;  // a machine without IPv6 loopback
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(endpoint_listens(c.asked, s.port()), c.listens);
    if (c.listening) EXPECT_FALSE(s.has_caller()) << "the probe connected";
  }
  Socket gone("127.0.0.1", true);
  const auto port = gone.port();
  gone.close_now();
  EXPECT_FALSE(endpoint_listens("127.0.0.1", port));
  EXPECT_FALSE(endpoint_listens("not an address", 80));
}

// Listeners on every address take loopback connections too; the tests do
// not open one, so these are the kernel's own lines.
TEST(ServiceProbe, ListenersOnEveryAddressCount) {
  const std::string tcp4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0\n"
      "   1: 00000000:1F91 00000000:0000 01 00000000:00000000 00:00000000 00000000     0        0 2 1 0 100 0 0 10 0\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue\n"
      "   0: 00000000000000000000000000000000:1F92 00000000000000000000000000000000:0000 0A 00000000:00000000\n"
      "   1: garbage\n";
  const struct {
    std::string host;
    std::uint16_t port;
    bool listens;
  } cases[] = {
      {"127.0.0.1", 8080, true},  {"127.0.0.9", 8080, true}, {"::1", 8080, false},
      {"127.0.0.1", 8081, false},  // not listening
      {"127.0.0.1", 8082, true},   // an IPv6 socket on every address
      {"::1", 8082, true},        {"::1", 8083, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(qmphone::listens_in(tcp4, tcp6, c.host, c.port), c.listens);
  }
}

}  // namespace
