#include "tools/qmservice/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace qmservice {
namespace {

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

Connection::Progress Connection::receive(std::size_t limit) {
  char chunk[4096];
  // One byte past the limit tells an oversized request from one that fits: with limit 100 and 90
  // bytes held, up to 11 are read, and 101 without a complete head is TooLarge. The min keeps the
  // unsigned subtraction from wrapping.
  const std::size_t room = limit + 1 - std::min(received_.size(), limit + 1);
  if (room == 0) return Progress::TooLarge;
  const ssize_t n = ::recv(fd_.get(), chunk, std::min(room, sizeof chunk), 0);
  if (n < 0 && would_block()) return Progress::Waiting;
  // Zero means the client has closed its side.
  if (n <= 0) return Progress::Gone;
  received_.append(chunk, static_cast<std::size_t>(n));
  head_end_ = scanner_.scan(received_);
  if (head_end_) return Progress::Head;
  return received_.size() > limit ? Progress::TooLarge : Progress::Waiting;
}

Connection::Progress Connection::discard() {
  char scratch[4096];
  const ssize_t n = ::recv(fd_.get(), scratch, sizeof scratch, 0);
  if (n < 0 && would_block()) return Progress::Waiting;
  return n <= 0 ? Progress::Gone : Progress::Waiting;
}

void Connection::answer(std::string bytes, std::size_t chunk, bool reset_after) {
  // A dribble is many small writes, each to leave at once; a whole answer
  // goes in one write, which no delay holds back.
  if (chunk != 0) {
    const int on = 1;
    ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  stage_ = Stage::Writing;
  out_ = std::move(bytes);
  sent_ = 0;
  chunk_ = chunk;
  reset_after_ = reset_after;
}

Connection::Send Connection::send_some() {
  while (sent_ < out_.size()) {
    const std::size_t left = out_.size() - sent_;
    const ssize_t n = ::send(fd_.get(), out_.data() + sent_, chunk_ == 0 ? left : std::min(chunk_, left), MSG_NOSIGNAL);
    if (n < 0) return would_block() ? Send::Waiting : Send::Failed;
    sent_ += static_cast<std::size_t>(n);
    // A dribble is one write per turn of the loop.
    if (chunk_ != 0 && sent_ < out_.size()) return Send::Waiting;
  }
  close();
  return Send::Sent;
}

void Connection::close() {
  if (stage_ == Stage::Closed) return;
  const bool reset = reset_after_ && stage_ == Stage::Writing;
  stage_ = Stage::Closed;
  if (reset) {
    close_with_reset(std::move(fd_));
  } else if (request_read_whole_) {
    fd_.reset();
  } else {
    close_gracefully(std::move(fd_));
  }
}

void Connection::drop() {
  stage_ = Stage::Closed;
  fd_.reset();
}

}  // namespace qmservice
