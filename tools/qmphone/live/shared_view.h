// Copies of what the live phone shows, made by the phone's thread between
// its steps and read by the HTTP handlers (see command_queue.h for why no
// handler touches the phone). Every member is guarded by one mutex; the
// readers get values. Versions go up with each change, so an event stream
// waits for what it has not sent yet.
//
// However long the run, what is kept in memory is bounded: the last
// kBacklog timeline lines and the last kSoundsKept sounds. The whole log
// and the run's script go to files in the runner's private folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/qmphone/live/spool_file.h"
#include "tools/qmphone/live/view_sink.h"

namespace qmphone::live {

struct TimelineLine {
  std::string kind;
  std::string text;  // as the terminal shows it
};

struct Sound {
  std::string name;  // the file's name on the phone
  std::vector<std::uint8_t> wav;
};

// Where a reader of the event stream has got to. `lines` counts the
// timeline's lines from the run's first, sent or passed over: it is the
// stream's event id, and where a stream that comes back goes on.
struct Cursor {
  std::uint64_t lines = 0;
  std::uint64_t cuts = 0;  // the timeline's cuts (rewinds) it has seen
  bool caught_up = false;  // the backlog is sent; later lines come at the stream's pace
  std::uint64_t frame = 0;
  std::uint64_t state = 0;
  std::uint64_t settings = 0;
  std::uint64_t sounds = 0;
};

// What a reader has not had yet, as of one moment.
struct News {
  bool cut = false;  // the run went back: the lines shown so far are gone, these replace them
  std::vector<TimelineLine> lines;
  std::uint64_t skipped = 0;  // lines passed over before these: too many at once, or no longer kept
  std::optional<std::uint64_t> frame;  // the newest frame's number
  std::optional<std::string> state;
  bool settings = false;
  std::vector<std::pair<std::uint64_t, std::string>> sounds;  // number, name
  bool stopped = false;

  bool empty() const {
    return !cut && lines.empty() && skipped == 0 && !frame && !state && !settings && sounds.empty() && !stopped;
  }
};

// A file's first `size` bytes, after a `prefix` made when it was asked for.
struct SpoolSnapshot {
  std::string prefix;
  std::filesystem::path path;
  std::uint64_t size = 0;
};

class SharedView final : public ViewSink {
 public:
  // A stream that starts late, or comes back, gets at most this many old lines.
  static constexpr std::size_t kBacklog = 2000;
  static constexpr std::size_t kSoundsKept = 16;

  // The log and the script are written into `folder`. Throws
  // std::runtime_error when they cannot be.
  explicit SharedView(const std::filesystem::path& folder);

  // ---- the phone's thread (or the bridge's, for a phone in a process of its own)
  void add_line(std::string kind, std::string timeline, std::string json) override;
  void add_log_line(std::string json) override;
  void set_frame(std::vector<std::uint8_t> png) override;
  void set_state(std::string json) override;
  void set_settings(std::string json) override;
  // The run's script: its lines, and how far the clock has gone.
  void add_script_line(const std::string& line) override;
  void set_now(std::uint64_t tick) override;
  void add_sound(Sound s) override;
  void cut(std::uint64_t lines, std::uint64_t script_lines) override;
  // While the phone goes back, the state says where to ("05:00.000"); nothing when it is there.
  void set_rewinding(std::optional<Rewinding> r) override;
  void set_stopped();

  // ---- the handlers
  std::vector<std::uint8_t> frame_png() const;
  std::string state() const;
  std::string settings() const;
  SpoolSnapshot script() const;  // the header, then the lines' file
  SpoolSnapshot log() const;     // JSON lines
  std::optional<Sound> sound(std::uint64_t number) const;
  bool stopped() const;
  std::optional<Rewinding> rewinding() const;
  // As the state says it: {"to", "at"}, or null.
  static std::string rewinding_json(const std::optional<Rewinding>& r);

  // A cursor for a new stream: after the line `last_id` names (a stream
  // that comes back, `cuts` cuts into the run), else before the last
  // kBacklog lines.
  Cursor start(std::optional<std::uint64_t> last_id = std::nullopt, std::uint64_t cuts = 0) const;
  // What is new for `c`, moving it on. Waits until there is something or
  // `give_up`; a new state counts only from `state_from` on. Past the
  // backlog, at most `most_lines` lines come at once: the newest, the
  // others counted as skipped.
  News wait_news(Cursor& c, std::chrono::steady_clock::time_point give_up,
                 std::chrono::steady_clock::time_point state_from, std::size_t most_lines) const;
  // Waits until `until` or the end of the run; true at the end.
  bool wait_stopped(std::chrono::steady_clock::time_point until) const;

 private:
  bool has_news(const Cursor& c, bool state_ok) const;
  News news_locked(Cursor& c, bool state_ok, std::size_t most_lines) const;
  std::string state_locked() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<TimelineLine> lines_;
  std::uint64_t line_count_ = 0;
  mutable SpoolFile log_;
  std::vector<std::uint8_t> frame_;
  std::uint64_t frame_version_ = 0;
  std::string state_ = "{}";
  std::uint64_t state_version_ = 0;
  std::string settings_ = "[]";
  std::uint64_t settings_version_ = 0;
  mutable SpoolFile script_;
  std::vector<std::uint64_t> script_ends_;  // each action line's end in the script's file
  std::vector<std::uint64_t> cuts_;         // the lines each cut kept, in order
  std::optional<Rewinding> rewinding_;
  std::uint64_t now_ = 0;
  std::deque<Sound> sounds_;
  std::uint64_t sound_count_ = 0;
  bool stopped_ = false;
};

}  // namespace qmphone::live
