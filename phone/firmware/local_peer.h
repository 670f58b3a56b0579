// A party outside the programs that runs in the phone's own thread: the
// built-in service peer. The phone steps it between its own steps, so it
// knows when the peer has nothing more to send and virtual time may jump.
// A peer in another process has no such object; the phone gives it wall
// time instead.
#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace phone {

class LocalPeer {
 public:
  virtual ~LocalPeer() = default;
  // The descriptors the peer waits on, appended to one poll over all sources.
  virtual void append_pollfds(std::vector<pollfd>& out) const = 0;
  // Does what is ready now, without blocking; true when it did anything.
  // `polled`: its entries of that poll, as the poll left them.
  virtual bool pump(std::span<const pollfd> polled) = 0;
  // True when it will send nothing more until it receives bytes: every
  // connection waits for a request, or is stalling by plan.
  virtual bool settled() const = 0;
  // True when it holds no connection: only a newcomer could make its
  // descriptors ready, and this thread's own connect polls them then.
  virtual bool idle() const = 0;
  // The tick by which it must be pumped though nothing is ready (a
  // connection's deadline kept in the phone's time); time jumps no
  // further than that.
  virtual std::optional<std::uint64_t> next_deadline() const { return std::nullopt; }
};

}  // namespace phone
