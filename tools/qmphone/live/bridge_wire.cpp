/*
 * Packs page commands into byte messages and unpacks them again on the other side of the process
 * boundary. Writer appends fields behind a kind byte and Reader consumes them from the front, with
 * no field names or tags in between, so encode_command and decode_command must agree on order and
 * type for each kind. A failed read only marks the Reader, and decode_command checks that mark
 * before it hands out a command.
 */
#include "tools/qmphone/live/bridge_wire.h"

#include <cstring>
#include <type_traits>

#include "tools/qmphone/live/action_line.h"

namespace qmphone::live::wire {

// Lowest byte first, whatever the machine's own order: 258 goes out as 2, 1 and six zero bytes.
Writer& Writer::number(std::uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
  out_.append(b, 8);
  return *this;
}

Writer& Writer::bytes(std::string_view b) {
  number(b.size());
  out_.append(b);
  return *this;
}

Reader::Reader(std::string_view message) : rest_(message) {
  if (rest_.empty()) {
    ok_ = false;
    return;
  }
  kind_ = rest_.front();
  rest_.remove_prefix(1);
}

std::uint64_t Reader::number() {
  if (rest_.size() < 8) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  // Through unsigned char first: a byte from 0x80 up may be negative as a plain char, and widening
  // it would set all the higher bits.
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
  rest_.remove_prefix(8);
  return v;
}

std::string Reader::bytes() {
  const auto n = number();
  // The length comes from the message, so it is held against what is left before anything is cut
  // out.
  if (!ok_ || n > rest_.size()) {
    ok_ = false;
    return {};
  }
  std::string out(rest_.substr(0, n));
  rest_.remove_prefix(n);
  return out;
}

std::string encode_command(std::uint64_t id, const CommandWhat& what) {
  return std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, DoAction>) {
          // The line itself: the phone's process parses it again.
          return Writer(kAction).number(id).bytes(c.action.text).take();
        } else if constexpr (std::is_same_v<T, DoClock>) {
          return Writer(kClock)
              .number(id)
              .number(static_cast<std::uint64_t>(c.verb))
              .bytes(c.speed)
              .number(c.ticks)
              .number(static_cast<std::uint64_t>(c.point))
              .number(static_cast<std::uint64_t>(c.rewind))
              .take();
        } else if constexpr (std::is_same_v<T, DoRecord>) {
          return Writer(kRecord).number(id).number(c.start ? 1 : 0).take();
        } else {
          return Writer(kStop).number(id).take();
        }
      },
      what);
}

std::optional<std::pair<std::uint64_t, CommandWhat>> decode_command(std::string_view message) {
  Reader r(message);
  const auto id = r.number();
  std::optional<CommandWhat> what;
  switch (r.kind()) {
    case kAction: {
      // A line that does not parse leaves `what` empty, which ends in nullopt below.
      auto parsed = parse_action(r.bytes());
      if (auto* a = std::get_if<Action>(&parsed)) what = DoAction{std::move(*a)};
      break;
    }
    case kClock: {
      DoClock c{};
      const auto verb = r.number();
      c.speed = r.bytes();
      c.ticks = r.number();
      const auto point = r.number();
      const auto by = r.number();
      // Checked as numbers before the casts; kRewind is 7, so a verb of 8 is refused. An
      // enumerator added after one of these three needs its limit moved.
      if (verb > static_cast<std::uint64_t>(ClockVerb::kRewind) || point > static_cast<std::uint64_t>(RunPoint::kWindow) ||
          by > static_cast<std::uint64_t>(RewindBy::kEvent))
        return std::nullopt;
      c.verb = static_cast<ClockVerb>(verb);
      c.point = static_cast<RunPoint>(point);
      c.rewind = static_cast<RewindBy>(by);
      what = std::move(c);
      break;
    }
    case kRecord: what = DoRecord{r.number() != 0}; break;
    case kStop: what = DoStop{}; break;
    default: return std::nullopt;
  }
  if (!r.ok() || !what) return std::nullopt;
  return std::make_pair(id, std::move(*what));
}

}  // namespace qmphone::live::wire
