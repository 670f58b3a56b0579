#include "tools/qmphone/live/bounded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace qmphone::live {

namespace {

using Clock = std::chrono::steady_clock;

// A connection between requests waits this long for the next one.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// Waits are cut into slices this long, so a stopped server is noticed.
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr std::size_t kRequestsPerConnection = 100;

int poll_once(socket_t sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count())));
  if (n <= 0) return n;
  return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len)
            : ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
    return;
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A socket whose reads end at the request's deadline, set before each
// request; the first write (the answer) lifts it.
class DeadlineStream : public httplib::Stream {
 public:
  explicit DeadlineStream(socket_t sock) : sock_(sock) {}

  void set_deadline(Clock::time_point at) { deadline_ = at; }

  bool is_readable() const override { return wait_read() > 0; }
  // Not once the client has closed its side: a closed page's stream ends
  // when it next looks, with no news to write.
  bool is_writable() const override {
    pollfd p{sock_, POLLOUT | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(kWriteTimeout.count() * 1000)) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0 && (p.revents & POLLOUT);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (wait_read() <= 0) return -1;
    ssize_t n;
    do n = ::recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    deadline_.reset();
    if (poll_once(sock_, POLLOUT, kWriteTimeout) <= 0) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  int wait_read() const {
    const auto wait = deadline_ ? std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now())
                                : std::chrono::milliseconds(kWriteTimeout);
    return wait.count() <= 0 ? 0 : poll_once(sock_, POLLIN, wait);
  }

  socket_t sock_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace

void BoundedServer::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

void BoundedServer::stop_all() {
  stop();
  std::lock_guard lock(mutex_);
  // Only the reading side: a connection waiting for a request, or in the
  // middle of one, ends now; an answer being written still goes out.
  for (auto s : open_) ::shutdown(s, SHUT_RD);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  {
    std::lock_guard lock(mutex_);
    open_.insert(sock);
  }
  DeadlineStream stream(sock);
  bool ok = false;
  for (std::size_t n = 0; n < kRequestsPerConnection; ++n) {
    // The first request must come within the deadline; a later one within
    // the keep-alive time, and then as a whole within the deadline.
    const auto start = Clock::now();
    const auto wait_until = start + (n == 0 ? request_deadline_ : std::chrono::milliseconds(kKeepAlive));
    int ready = 0;
    while (is_running() && (ready = poll_once(sock, POLLIN, std::min<std::chrono::milliseconds>(
                                                                 kSlice, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                             wait_until - Clock::now())))) == 0 &&
           Clock::now() < wait_until) {
    }
    if (ready <= 0 || !is_running()) break;
    stream.set_deadline((n == 0 ? start : Clock::now()) + request_deadline_);
    bool closed = false;
    ok = process_request(stream, n + 1 == kRequestsPerConnection, closed, [](httplib::Request& req) {
      // A request with neither length nor chunks has no body (RFC 9112,
      // 6.3); the library would wait for the end of the connection.
      if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
        req.headers.emplace("Content-Length", "0");
    });
    if (!ok || closed) break;
  }
  {
    std::lock_guard lock(mutex_);
    open_.erase(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace qmphone::live
