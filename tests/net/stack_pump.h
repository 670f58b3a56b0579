// Drives NetStack::poll the way the phone does, with a bounded wait per poll
// and a cap on the number of polls, and keeps every event seen. An optional
// handler plays the program: it runs for each event as it comes out.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

#include "phone/lib/sockets/net_stack.h"

namespace phone::sockets {
void PrintTo(const SocketEvent& event, std::ostream* out);
}  // namespace phone::sockets

namespace net_test {

using phone::sockets::SocketEvent;
using Code = phone::sockets::SocketEventCode;

class StackPump {
 public:
  explicit StackPump(phone::sockets::NetStack& stack) : stack_(stack) {}

  // Polls until done() holds; false if the cap was reached first.
  bool run_until(const std::function<bool()>& done, int max_polls = 400);
  // One poll; returns what it produced (also kept in events()).
  std::vector<SocketEvent> poll_once(std::chrono::milliseconds wait = std::chrono::milliseconds(25));

  bool saw(int handle, Code code) const;
  std::vector<Code> codes_of(int handle) const;
  const std::vector<SocketEvent>& events() const { return events_; }
  void on_event(std::function<void(const SocketEvent&)> handler) { handler_ = std::move(handler); }

 private:
  phone::sockets::NetStack& stack_;
  std::vector<SocketEvent> events_;
  std::function<void(const SocketEvent&)> handler_;
};

}  // namespace net_test
