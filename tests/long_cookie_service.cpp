#include "tests/long_cookie_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qmtest {

namespace {

// A value of `length` characters that shares no 8 characters with another,
// with the bytes of `spread` in turn at every tenth place: the outputs
// escape some of them, so a leak shows in the runs between.
std::string value_of(char tag, std::size_t length, std::string_view spread) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string v(1, tag);
  std::uint32_t x = static_cast<std::uint32_t>(tag) * 2654435761u;
  for (std::size_t next = 0; v.size() < length;) {
    x = x * 1103515245u + 12345u;
    v += !spread.empty() && v.size() % 10 == 5 ? spread[next++ % spread.size()] : kDigits[(x >> 16) % 62];
  }
  return v;
}

// Also true when the socket has an error or was hung up; the recv or send that follows then
// reports it.
bool wait_for(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms) == 1;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size() && wait_for(fd, POLLOUT, 2000)) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // already gone into an error return; without it SIGPIPE could end the whole test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LongCookieService::LongCookieService(std::string_view spread)
    : values_{value_of('P', 99, spread), value_of('M', 19, spread), value_of('C', 9, spread),
              value_of('S', 99, spread)} {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LongCookieService::~LongCookieService() {
  // The order matters: the thread uses fd_ until it ends, so the socket is closed only after the
  // join. An idle serve() notices stop_ within about 50 ms.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void LongCookieService::serve() {
  for (int served = 0; served < kMaxConnections && !stop_;) {
    if (!wait_for(fd_, POLLIN, 50)) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Only accepted connections count towards the limit; timeouts and failed accepts do not.
    ++served;
    answer(c);
    ::close(c);
  }
}

void LongCookieService::answer(int fd) {
  std::string head;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024 &&
         std::chrono::steady_clock::now() < until) {
    // The short wait lets the loop look at its five-second deadline again even when the client
    // sends nothing.
    if (!wait_for(fd, POLLIN, 100)) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  if (head.rfind("GET /login.php", 0) == 0) {
    ++logins_;
    std::string a = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
    // Pads the head until at least kHeadersBefore bytes come before the first cookie. It starts at
    // 42 bytes and the first line adds 105, making 147.
    for (int i = 0; a.size() < kHeadersBefore; ++i)
      a += "X-Padding-" + std::to_string(i) + ": " + std::string(90, 'x') + "\r\n";
    // Same order as values_: remixpass gets the 99-character P value, remixmid the 19-character M
    // value, and so on.
    const char* names[] = {"remixpass", "remixmid", "remixchk", "remixsid"};
    for (int i = 0; i < 4; ++i) a += std::string("Set-Cookie: ") + names[i] + "=" + values_[i] + "; path=/\r\n";
    a += "\r\n<html><body>Welcome</body></html>\n";
    send_all(fd, a);
  } else {
    ++feeds_;
    send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                 "<html><body>info{id=" + values_[1] +
                     ",friends{count=1},messages{count=2},events{count=0},photos{count=0},videos{count=0},"
                     "groups{count=0}}</body></html>\n");
  }
}

}  // namespace qmtest
