#include "stack_pump.h"

#include <algorithm>

namespace phone::sockets {
void PrintTo(const SocketEvent& event, std::ostream* out) {
  *out << "{handle " << event.handle << ", " << static_cast<int>(event.code) << "}";
}
}  // namespace phone::sockets

namespace net_test {

bool StackPump::run_until(const std::function<bool()>& done, int max_polls) {
  for (int i = 0; i < max_polls; ++i) {
    if (done()) return true;
    poll_once();
  }
  // Checks once more because the last poll may have brought the awaited event; with max_polls 1,
  // done() is tried before and after that poll.
  return done();
}

std::vector<SocketEvent> StackPump::poll_once(std::chrono::milliseconds wait) {
  std::vector<SocketEvent> fresh = stack_.poll(wait);
  for (const SocketEvent& event : fresh) {
    // Stored before the handler runs, so a handler calling saw() already finds the event it is
    // handling.
    events_.push_back(event);
    if (handler_) handler_(event);
  }
  return fresh;
}

bool StackPump::saw(int handle, Code code) const {
  return std::find(events_.begin(), events_.end(), SocketEvent{handle, code}) != events_.end();
}

std::vector<Code> StackPump::codes_of(int handle) const {
  std::vector<Code> codes;
  for (const SocketEvent& event : events_) {
    if (event.handle == handle) codes.push_back(event.code);
  }
  return codes;
}

}  // namespace net_test
