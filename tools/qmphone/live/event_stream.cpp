/*
 * Turns news from the shared view into server-sent events and reads back the ids they carry.
 * EventStream::next paces one connection: it waits out the batch interval, asks the view for what
 * lies past its cursor, and returns event text, a keep-alive or nothing.
 */
#include "tools/qmphone/live/event_stream.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace qmphone::live {

namespace {

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string event_text(const News& n, EventId id) {
  std::string out;
  // 42 lines and 3 cuts give "42/3"; with no cuts it is "42". parse_event_id takes both forms.
  const std::string id_line =
      "id: " + std::to_string(id.lines) + (id.cuts ? "/" + std::to_string(id.cuts) : std::string()) + "\n";
  auto event = [&](const char* name, const std::string& data) {
    out += id_line;
    out += "event: ";
    out += name;
    // The blank line ends the event, so data must be a single line; dump() writes no line breaks
    // and escapes those inside strings.
    out += "\ndata: " + data + "\n\n";
  };
  if (n.cut) event("cut", "{}");
  if (!n.lines.empty() || n.skipped) {
    auto lines = nlohmann::json::array();
    for (const auto& l : n.lines) lines.push_back({{"kind", l.kind}, {"text", l.text}});
    event("lines", dump({{"skipped", n.skipped}, {"lines", std::move(lines)}}));
  }
  if (n.state) event("state", *n.state);
  if (n.frame) event("frame", std::to_string(*n.frame));
  if (n.settings) event("settings", "{}");
  for (const auto& [number, name] : n.sounds) event("sound", dump({{"n", number}, {"name", name}}));
  if (n.stopped) event("stopped", "{}");
  return out;
}

std::optional<EventId> parse_event_id(std::string_view text) {
  auto number = [](std::string_view t) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    const auto* end = t.data() + t.size();
    auto [p, ec] = std::from_chars(t.data(), end, v);
    // The whole text must be digits: "12x" stops short of the end and is refused, as is a number
    // too big for 64 bits.
    if (t.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
  };
  const auto slash = text.find('/');
  auto lines = number(text.substr(0, slash));
  if (!lines) return std::nullopt;
  if (slash == std::string_view::npos) return EventId{*lines};
  auto cuts = number(text.substr(slash + 1));
  if (!cuts) return std::nullopt;
  return EventId{*lines, *cuts};
}

std::string EventStream::next(bool& ended) {
  using Clock = std::chrono::steady_clock;
  // One batch an interval: a run at full speed makes news all the time.
  view_.wait_stopped(last_batch_ + kBatchInterval);
  const auto now = Clock::now();
  const auto news = view_.wait_news(cursor_, now + kStreamLook, last_state_ + kStateInterval, kLinesPerBatch);
  last_batch_ = Clock::now();
  // Only a batch that carried a state restarts the state interval.
  if (news.state) last_state_ = last_batch_;
  ended = news.stopped;
  if (news.empty()) {
    // Quiet for less than the keep-alive time, so nothing is written; after that goes a line
    // starting with a colon, which clients of event streams ignore.
    if (last_batch_ - last_write_ < kStreamKeepAlive) return {};
    last_write_ = last_batch_;
    return ": still here\n\n";
  }
  last_write_ = last_batch_;
  return event_text(news, {cursor_.lines, cursor_.cuts});
}

}  // namespace qmphone::live
