#include "fuzz/support/answer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "phone/phone.h"

namespace fuzz {

AnswerServer::AnswerServer(phone::Phone& phone) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the address is 0, so the system picks a free one, and getsockname then reads back
  // which.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("the answer server cannot listen on loopback");
  port_ = ntohs(a.sin_port);
  phone.set_local_peer(this);
}

AnswerServer::~AnswerServer() {
  for (auto& c : conns_) close(c.fd);
  if (listen_fd_ >= 0) close(listen_fd_);
}

void AnswerServer::append_pollfds(std::vector<pollfd>& out) const {
  out.push_back({listen_fd_, POLLIN, 0});
  for (const auto& c : conns_) out.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
}

// Quiet when every connection waits for its request and none waits to be taken.
bool AnswerServer::settled() const {
  for (const auto& c : conns_)
    if (c.answering) return false;
  pollfd p{listen_fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) <= 0;
}

void AnswerServer::start_answer(Conn& c) {
  requests_.push_back(c.head);
  c.answering = true;
  if (!planned_.empty()) {
    c.reads = std::move(planned_.front());
    planned_.pop_front();
    return;
  }
  // The map runs in key order and the first match wins, so "/feed" would hide "/feed.php". With no
  // match the reads stay empty and the next step closes the connection without a byte.
  for (const auto& [prefix, answer] : standing_) {
    if (c.head.starts_with("GET " + prefix)) {
      c.reads = {answer};
      return;
    }
  }
}

bool AnswerServer::pump(std::span<const pollfd>) {
  std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
  for (const auto& c : conns_) fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
  if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
  bool did = false;
  if (fds[0].revents & POLLIN) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      conns_.push_back({fd, {}, {}, 0, 0, false});
      did = true;
    }
  }
  for (std::size_t i = 0; i < conns_.size() && i + 1 < fds.size(); ++i) {
    Conn& c = conns_[i];
    short ev = fds[i + 1].revents;
    if (!ev) continue;
    did = true;
    bool done = false;
    if (!c.answering) {
      char buf[4096];
      ssize_t n = read(c.fd, buf, sizeof buf);
      if (n <= 0) {
        done = true;
      } else {
        c.head.append(buf, static_cast<std::size_t>(n));
        if (c.head.find("\r\n\r\n") != std::string::npos || c.head.size() > 65536) start_answer(c);
      }
    } else if (c.next < c.reads.size()) {
      // One planned read a step, so the phone takes each on its own.
      const std::string& r = c.reads[c.next];
      ssize_t n = send(c.fd, r.data() + c.sent, r.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0) {
        done = true;
      } else if ((c.sent += static_cast<std::size_t>(n)) == r.size()) {
        ++c.next;
        c.sent = 0;
      }
    } else {
      done = true;
    }
    if (done) {
      close(c.fd);
      c.fd = -1;
    }
  }
  std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
  return did;
}

}  // namespace fuzz
