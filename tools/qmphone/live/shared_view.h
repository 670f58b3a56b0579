// Copies of what the live phone shows, made by the phone's thread between
// its steps and read by the HTTP handlers (see command_queue.h for why no
// handler touches the phone). Every member is guarded by one mutex; the
// readers get values. Versions go up with each change, so an event stream
// waits for what it has not sent yet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qmphone::live {

struct TimelineLine {
  std::string kind;
  std::string text;  // as the terminal shows it
};

struct Sound {
  std::string name;  // the file's name on the phone
  std::vector<std::uint8_t> wav;
};

// Where a reader of the event stream has got to.
struct Cursor {
  std::size_t lines = 0;
  std::uint64_t frame = 0;
  std::uint64_t state = 0;
  std::uint64_t settings = 0;
  std::size_t sounds = 0;
};

// What a reader has not had yet, as of one moment.
struct News {
  std::vector<TimelineLine> lines;
  std::optional<std::uint64_t> frame;  // the newest frame's number
  std::optional<std::string> state;
  bool settings = false;
  std::vector<std::pair<std::size_t, std::string>> sounds;  // number, name
  bool stopped = false;
};

class SharedView {
 public:
  // A stream that starts late gets at most this many old lines.
  static constexpr std::size_t kBacklog = 2000;

  // ---- the phone's thread
  void add_line(std::string kind, std::string timeline, std::string json);
  void set_frame(std::vector<std::uint8_t> png);
  void set_state(std::string json);
  void set_settings(std::string json);
  // The run's script: its lines, and how far the clock has gone.
  void add_script_line(std::string line);
  void set_now(std::uint64_t tick);
  void add_sound(Sound s);
  void set_stopped();

  // ---- the handlers
  std::vector<std::uint8_t> frame_png() const;
  std::string state() const;
  std::string settings() const;
  std::string script() const;
  std::string log() const;  // JSON lines
  std::optional<Sound> sound(std::size_t number) const;
  bool stopped() const;

  // A cursor that has seen everything but the last kBacklog lines.
  Cursor start() const;
  // What is new for `c`, moving it on; waits up to `wait` for something.
  News wait_news(Cursor& c, std::chrono::milliseconds wait) const;

 private:
  News news_locked(Cursor& c) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<TimelineLine> lines_;
  std::string log_;
  std::vector<std::uint8_t> frame_;
  std::uint64_t frame_version_ = 0;
  std::string state_ = "{}";
  std::uint64_t state_version_ = 0;
  std::string settings_ = "[]";
  std::uint64_t settings_version_ = 0;
  std::vector<std::string> script_lines_;
  std::uint64_t now_ = 0;
  std::vector<Sound> sounds_;
  bool stopped_ = false;
};

}  // namespace qmphone::live
