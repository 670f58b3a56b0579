// The page's event stream (server-sent events) at a pace a page can take
// at any speed of the clock: at most one batch of news every kBatchInterval
// of wall time, the latest state at most every kStateInterval, and past
// the backlog at most kLinesPerBatch timeline lines a batch (the newest;
// the others are counted as skipped, and the log has them all).
//
// Every event's id is the number of timeline lines the stream has covered,
// and after a rewind, "/" and the number of cuts it has seen ("120/1"); a
// stream opened with that id (Last-Event-ID, or ?last= for a page that
// opens a new stream) goes on after those lines, or starts over when the
// timeline was cut since.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/qmphone/live/shared_view.h"

namespace qmphone::live {

inline constexpr auto kBatchInterval = std::chrono::milliseconds(33);
inline constexpr auto kStateInterval = std::chrono::milliseconds(100);
inline constexpr std::size_t kLinesPerBatch = 10;  // 300 lines a second
// A quiet stream looks this often whether its page is still there, and
// says something every kStreamKeepAlive, for proxies and the page's own
// sense that the stream lives.
inline constexpr auto kStreamLook = std::chrono::seconds(1);
inline constexpr auto kStreamKeepAlive = std::chrono::seconds(10);

struct EventId {
  EventId(std::uint64_t l = 0, std::uint64_t c = 0) : lines(l), cuts(c) {}
  std::uint64_t lines;
  std::uint64_t cuts;
  bool operator==(const EventId&) const = default;
};

// The events for `news`, each with the id `id`.
std::string event_text(const News& news, EventId id);

// The id a stream goes on after, from Last-Event-ID or ?last=; nothing
// for an absent or malformed one.
std::optional<EventId> parse_event_id(std::string_view text);

// One open stream: waits for the next batch and gives its text.
class EventStream {
 public:
  EventStream(const SharedView& view, std::optional<EventId> last)
      : view_(view),
        cursor_(view.start(last ? std::optional<std::uint64_t>(last->lines) : std::nullopt, last ? last->cuts : 0)) {}

  // The next batch's events, a comment after a quiet while, or nothing
  // after kStreamLook with nothing to say; `ended` says the run has
  // stopped and this was the last.
  std::string next(bool& ended);

 private:
  const SharedView& view_;
  Cursor cursor_;
  std::chrono::steady_clock::time_point last_batch_{};
  std::chrono::steady_clock::time_point last_state_{};
  std::chrono::steady_clock::time_point last_write_ = std::chrono::steady_clock::now();
};

}  // namespace qmphone::live
