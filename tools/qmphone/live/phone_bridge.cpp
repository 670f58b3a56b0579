/*
 * Makes the run's channel look like a command source and a view sink to the live loop. Incoming
 * messages become commands that wait in a deque until take(), and each carries a callback that
 * sends its answer back under the same number. Each view update is sent as one message, except
 * that a state or tick equal to the last one sent is skipped. Once gone_ is set, nothing more is
 * sent or received.
 */
#include "tools/qmphone/live/phone_bridge.h"

#include "tools/qmphone/live/bridge_wire.h"
#include "tools/qmphone/live/shared_view.h"
#include "tools/qmphone/rewind/phone_side.h"

namespace qmphone::live {

using Clock = std::chrono::steady_clock;

void PhoneBridge::send(std::string message) {
  if (!gone_ && !side_.send_app(message)) gone_ = true;
}

void PhoneBridge::ready() { send(wire::Writer(wire::kReady).take()); }

// No rewind travels as two empty texts; the page's side reads an empty place as none.
void PhoneBridge::set_rewinding(std::optional<Rewinding> r) {
  send(wire::Writer(wire::kGoingBack).bytes(r ? r->to : "").bytes(r ? r->at : "").take());
}

bool PhoneBridge::receive(Clock::time_point deadline) {
  if (gone_) return false;
  auto message = side_.receive_app(deadline);
  if (!message) {
    // Nothing before the deadline is a quiet page; nothing sooner, a
    // channel that closed: the run ends as on the page's stop.
    if (Clock::now() < deadline) {
      gone_ = true;
      waiting_.push_back(Command{DoStop{}, {}, 0, [](Reply) {}});
      return true;
    }
    return false;
  }
  auto decoded = wire::decode_command(*message);
  // The supervisor's side sends only what it encoded; anything else is dropped.
  if (!decoded) return true;
  const auto id = decoded->first;
  // The callback holds a bare pointer to this bridge, so a command must be answered while the
  // bridge is still there.
  waiting_.push_back(Command{std::move(decoded->second), {}, id, [this, id](Reply r) { answer(id, std::move(r)); }});
  // True means that a message was used up, even one that gave no command, so take() keeps
  // draining.
  return true;
}

// Passes the present moment as the deadline, so it collects what has come without waiting. The
// test for a closed channel needs a deadline still ahead, so it is wait_until() that notices one.
std::vector<Command> PhoneBridge::take() {
  while (receive(Clock::now())) {
  }
  std::vector<Command> out;
  for (auto& c : waiting_) out.push_back(std::move(c));
  waiting_.clear();
  return out;
}

// Commands already held return at once. A message that does not decode also ends the wait, with
// false before the deadline.
bool PhoneBridge::wait_until(Clock::time_point deadline) {
  if (waiting_.empty()) receive(deadline);
  return !waiting_.empty();
}

void PhoneBridge::answer(std::uint64_t id, Reply r) {
  std::string data(r.data.begin(), r.data.end());
  send(wire::Writer(wire::kReply).number(id).number(static_cast<std::uint64_t>(r.status)).bytes(r.body).bytes(data).take());
}

void PhoneBridge::add_line(std::string kind, std::string timeline, std::string json) {
  send(wire::Writer(wire::kLine).bytes(kind).bytes(timeline).bytes(json).take());
}

void PhoneBridge::add_log_line(std::string json) { send(wire::Writer(wire::kLogLine).bytes(json).take()); }

void PhoneBridge::set_frame(std::vector<std::uint8_t> png) {
  send(wire::Writer(wire::kFrame).bytes({reinterpret_cast<const char*>(png.data()), png.size()}).take());
}

void PhoneBridge::set_state(std::string json) {
  if (json == last_state_) return;
  send(wire::Writer(wire::kState).bytes(json).take());
  last_state_ = std::move(json);
}

void PhoneBridge::set_settings(std::string json) { send(wire::Writer(wire::kSettings).bytes(json).take()); }

void PhoneBridge::add_script_line(const std::string& line) { send(wire::Writer(wire::kScriptLine).bytes(line).take()); }

void PhoneBridge::set_now(std::uint64_t tick) {
  // The loop says it after every step; only a change is worth a message.
  if (tick == last_now_) return;
  last_now_ = tick;
  send(wire::Writer(wire::kNow).number(tick).take());
}

void PhoneBridge::add_sound(Sound s) {
  send(wire::Writer(wire::kSound)
           .bytes(s.name)
           .bytes({reinterpret_cast<const char*>(s.wav.data()), s.wav.size()})
           .take());
}

void PhoneBridge::cut(std::uint64_t lines, std::uint64_t script_lines) {
  // If tick 500 was sent and the run is cut back to 500, set_now(500) would otherwise be skipped
  // as unchanged; the cleared state works the same way.
  last_now_ = UINT64_MAX;
  last_state_.clear();
  send(wire::Writer(wire::kCut).number(lines).number(script_lines).take());
}

}  // namespace qmphone::live
