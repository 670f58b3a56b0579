#include "tools/qmservice/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tools/qmservice/http_layer.h"
#include "tools/qmservice/request_head.h"
#include "tools/qmservice/request_log.h"

namespace qmservice {
namespace {

constexpr std::string_view kTooLarge =
    "HTTP/1.0 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

struct ReceivedHead {
  std::string raw;
  std::optional<std::size_t> end;  // length of the head when it is complete
};

ReceivedHead receive_head(int fd, const ConnectionContext& context) {
  ReceivedHead head;
  HeadScanner scanner;
  const auto deadline = Clock::now() + context.limits.idle_timeout;
  const std::size_t limit = context.limits.max_request_bytes;
  while (!head.end && head.raw.size() <= limit) {
    if (wait_for(fd, POLLIN, context.stop_fd, deadline) != WaitResult::Ready) break;
    char chunk[4096];
    const std::size_t room = limit + 1 - head.raw.size();
    const ssize_t n = ::recv(fd, chunk, std::min(room, sizeof chunk), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) break;
    head.raw.append(chunk, static_cast<std::size_t>(n));
    head.end = scanner.scan(head.raw);
  }
  return head;
}

// Holds a stalled connection open until the client goes or the peer stops.
void wait_until_client_closes(int fd, int stop_fd) {
  for (;;) {
    if (wait_for(fd, POLLIN, stop_fd, std::nullopt) != WaitResult::Ready) return;
    char scratch[4096];
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n == 0) return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
  }
}

}  // namespace

void serve_connection(Fd client, Fault fault, const ConnectionContext& context) {
  const int on = 1;
  ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int fd = client.get();
  const auto timeout = context.limits.idle_timeout;

  ReceivedHead head = receive_head(fd, context);
  if (head.raw.empty()) return;
  const bool complete = head.end.has_value();
  const bool too_large = !complete && head.raw.size() > context.limits.max_request_bytes;
  const std::string request = complete ? head.raw.substr(0, *head.end) : std::string{};
  context.log->record(describe_request(std::move(head.raw), complete));

  if (too_large) {
    send_bytes(fd, kTooLarge, kTooLarge.size(), context.stop_fd, timeout);
    close_gracefully(std::move(client));
    return;
  }
  // Idle, closed by the client or stopped before the head was complete.
  if (!complete) return;

  if (fault == Fault::Stall) {
    wait_until_client_closes(fd, context.stop_fd);
    return;
  }
  const std::string answer = context.http->answer(request);
  switch (fault) {
    case Fault::ResetMidAnswer:
      send_bytes(fd, std::string_view(answer).substr(0, answer.size() / 2), answer.size(),
                 context.stop_fd, timeout);
      close_with_reset(std::move(client));
      return;
    case Fault::Dribble:
      if (send_bytes(fd, answer, 1, context.stop_fd, timeout)) close_gracefully(std::move(client));
      return;
    default:
      if (send_bytes(fd, answer, answer.size(), context.stop_fd, timeout)) close_gracefully(std::move(client));
      return;
  }
}

}  // namespace qmservice
