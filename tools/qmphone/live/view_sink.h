// Where the live loop leaves what the page shows: the shared view itself
// in one process (the API tests), the bridge over the run's channel in the
// runner, where the phone has a process of its own (phone_bridge.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmphone::live {

struct Sound;

// A rewind under way: where to, and how far the copy that goes there has
// got ("" before it says).
struct Rewinding {
  std::string to;
  std::string at;
  bool operator==(const Rewinding&) const = default;
};

class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void add_line(std::string kind, std::string timeline, std::string json) = 0;
  // A line of the whole log that the page's timeline does not show.
  virtual void add_log_line(std::string json) = 0;
  virtual void set_frame(std::vector<std::uint8_t> png) = 0;
  virtual void set_state(std::string json) = 0;
  virtual void set_settings(std::string json) = 0;
  virtual void add_script_line(const std::string& line) = 0;
  virtual void set_now(std::uint64_t tick) = 0;
  virtual void add_sound(Sound s) = 0;
  // The run goes back to a time ("05:00.000"), or, with nothing, stays
  // where it is (refused) or stands there now.
  virtual void set_rewinding(std::optional<Rewinding> r) = 0;
  // The run went back: the timeline keeps its first `lines` lines, the
  // script its first `script_lines` actions; the old future is gone.
  virtual void cut(std::uint64_t lines, std::uint64_t script_lines) = 0;
};

}  // namespace qmphone::live
