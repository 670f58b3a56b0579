/*
 * Plays both ends of an HTTP exchange over the loopback address with plain sockets. No end parses
 * lengths: the server takes a blank line as the end of the request, and the clients take the close
 * of the connection as the end of the answer. For a load, each thread drives its own connections
 * through its own epoll set and fills its own result, so nothing is locked and the results are
 * added up after the join.
 */
#include "bench/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace qmbench {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Port 0 lets the kernel pick a free port, which getsockname reads back. The thread starts last,
// when answer_ and listen_fd_ are set, so serve() can read both without a lock.
MinimalServer::MinimalServer(std::string answer) : answer_(std::move(answer)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listen_fd_);
    // Makes ok() false and the destructor return early: no thread was started, and joining none
    // would throw.
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

MinimalServer::~MinimalServer() {
  if (listen_fd_ < 0) return;
  // Wakes the blocked accept, which then fails.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Join before the close: a closed descriptor number can be given out again while the thread
  // still uses it.
  thread_.join();
  ::close(listen_fd_);
}

void MinimalServer::serve() {
  std::string head;
  char chunk[4096];
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern one call or one client, not the listener; any other error ends the thread,
      // which is also how the shutdown stops it.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    head.clear();
    // The head can arrive in pieces, so the search covers all of it and finds a blank line split
    // between two reads. A client that stops sending early is still sent the answer.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    [[maybe_unused]] const auto sent = ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

std::string round_trip(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

namespace {

LoadResult run_load_thread(std::uint16_t port, std::string_view request, std::string_view expect,
                           std::size_t in_flight, std::size_t total) {
  struct Client {
    int fd = -1;
    bool sent = false;
    std::string answer;
  };
  LoadResult result;
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  // Must not be resized: the epoll events carry pointers to these elements.
  std::vector<Client> clients(in_flight);
  const sockaddr_in address = loopback(port);
  std::size_t started = 0;
  std::size_t open = 0;

  const auto begin = [&](Client& client) {
    client = Client{};
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int rc = ::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno != EINPROGRESS) {
      ::close(client.fd);
      client.fd = -1;
      ++result.failed;
      return;
    }
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN;
    event.data.ptr = &client;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, client.fd, &event);
    ++open;
  };
  // Closing the only descriptor of a socket also takes it out of the epoll set. On return the slot
  // may already hold a new connection, so callers must leave the current event at once.
  const auto end = [&](Client& client, bool good) {
    ::close(client.fd);
    client.fd = -1;
    --open;
    ++(good ? result.answered : result.failed);
    if (started < total) {
      ++started;
      begin(client);
    }
  };

  const auto t0 = std::chrono::steady_clock::now();
  for (Client& client : clients) {
    if (started == total) break;
    ++started;
    begin(client);
  }
  std::vector<epoll_event> events(in_flight);
  char chunk[4096];
  while (open > 0) {
    const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 10'000);
    if (n <= 0) break;  // nothing for ten seconds: give up and report what failed
    for (int i = 0; i < n; ++i) {
      Client& client = *static_cast<Client*>(events[i].data.ptr);
      if (client.fd < 0) continue;
      if (!client.sent && (events[i].events & EPOLLOUT) != 0) {
        if (::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
          end(client, false);
          continue;
        }
        client.sent = true;
        epoll_event event{};
        // A connected socket is nearly always writable, so with EPOLLOUT left on, epoll_wait would
        // keep returning at once until the answer came.
        event.events = EPOLLIN;
        event.data.ptr = &client;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, client.fd, &event);
        continue;
      }
      if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) continue;
      for (;;) {
        const ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (got > 0) {
          client.answer.append(chunk, static_cast<std::size_t>(got));
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Only an orderly close after the expected text counts as answered; a reset fails even
        // when the text had arrived.
        end(client, got == 0 && client.answer.find(expect) != std::string::npos);
        break;
      }
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (Client& client : clients) {
    if (client.fd >= 0) {
      ::close(client.fd);
      ++result.failed;
    }
  }
  ::close(epoll);
  return result;
}

}  // namespace

LoadResult run_load(std::uint16_t port, std::string_view request, std::string_view expect, std::size_t in_flight,
                    std::size_t total, std::size_t threads) {
  // No more threads than connections: a thread with no slots would never start its share of the
  // total.
  threads = std::max<std::size_t>(1, std::min(threads, in_flight));
  std::vector<LoadResult> parts(threads);
  std::vector<std::thread> workers;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < threads; ++i) {
    // The first threads take the remainder: 10 exchanges on 4 threads become 3, 3, 2 and 2.
    const std::size_t share = total / threads + (i < total % threads ? 1 : 0);
    const std::size_t flight = in_flight / threads + (i < in_flight % threads ? 1 : 0);
    workers.emplace_back([&, i, share, flight] { parts[i] = run_load_thread(port, request, expect, flight, share); });
  }
  for (std::thread& worker : workers) worker.join();
  LoadResult result;
  // Wall time of the whole run; the threads overlap, so their own seconds are not added.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const LoadResult& part : parts) {
    result.answered += part.answered;
    result.failed += part.failed;
  }
  return result;
}

void allow_many_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // Going up to the hard limit needs no privilege; on failure the old limit stays.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace qmbench
