#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "tools/qmservice/fault.h"
#include "tools/qmservice/request.h"
#include "tools/qmservice/socket_io.h"

namespace qmservice {

// One accepted socket and where its exchange stands. The front door owns
// it and moves it along; every call here is non-blocking.
//
//   Reading --head--> Writing --sent--> closed
//          \--stall-> Stalled --client closes--> closed
class Connection {
 public:
  enum class Stage { Reading, Stalled, Writing, Closed };
  enum class Progress { Waiting, Head, TooLarge, Gone };
  enum class Send { Waiting, Sent, Failed };

  explicit Connection(Fd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  Stage stage() const { return stage_; }
  const std::string& received() const { return received_; }
  // The bytes received, handed over once the head is in (or never will be).
  std::string take_received() { return std::move(received_); }
  std::optional<std::size_t> head_end() const { return head_end_; }

  // Reading: takes what has arrived, never more than `limit` + 1 bytes in
  // all, and tells whether the head is complete.
  Progress receive(std::size_t limit);
  // Stalled: throws input away; Gone once the client has closed.
  Progress discard();
  void stall() { stage_ = Stage::Stalled; }

  // Writing: puts `bytes` on the wire in writes of at most `chunk` bytes
  // (0: as much as the socket takes), then closes, with a reset when
  // `reset_after`.
  void answer(std::string bytes, std::size_t chunk, bool reset_after);
  // Does one write. Sent closes the connection.
  Send send_some();
  bool dribbling() const { return chunk_ != 0; }

  // Nothing of the request is left unread: a head without a body, and no
  // byte after it.
  void set_request_read_whole() { request_read_whole_ = true; }

  // Closes as the exchange ends: FIN after an answer, reset when planned.
  // Unread bytes of the request are drained first, as a close with them
  // in the socket would reset it.
  void close();
  // Closes at once (idle, failed, or the peer stops).
  void drop();

  // The front door's bookkeeping.
  std::list<Connection>::iterator self;
  std::list<Connection*>::iterator deadline_slot;
  bool has_deadline = false;
  Clock::time_point deadline;
  unsigned watching = 0;  // epoll events asked for
  bool writer = false;    // counted among the connections with bytes to send

 private:
  Fd fd_;
  Stage stage_ = Stage::Reading;
  std::string received_;
  HeadScanner scanner_;
  std::optional<std::size_t> head_end_;
  std::string out_;
  std::size_t sent_ = 0;
  std::size_t chunk_ = 0;
  bool reset_after_ = false;
  bool request_read_whole_ = false;
};

}  // namespace qmservice
