// A source of events from outside the phone's thread (the data connection's
// host sockets). The phone makes one poll over every source and the local
// peer between its steps, and no poll at all when none has a descriptor.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace phone {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The descriptors to wait on, appended.
  virtual void append_pollfds(std::vector<pollfd>& out) = 0;
  // What the poll found on the descriptors this source appended (in that
  // order); posts the events it makes of them and of what was due anyway.
  // True when it posted any.
  virtual bool take(std::span<const pollfd> polled) = 0;
  // Bytes or a connection can still come from outside without the programs
  // doing anything: while this holds, time waits for them (clock/run_loop.h).
  virtual bool owes() const = 0;
};

}  // namespace phone
