// The live loop's side of the bridge, in the phone's process: the page's
// commands come over the run's channel (PhoneSide::receive_app), and their
// answers and what the page shows go back over it (send_app) to the
// supervisor's process, where the page's server runs (page_bridge.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/qmphone/live/command_queue.h"
#include "tools/qmphone/live/view_sink.h"

namespace qmphone::rewind {
class PhoneSide;
}

namespace qmphone::live {

class PhoneBridge final : public CommandSource, public ViewSink {
 public:
  explicit PhoneBridge(rewind::PhoneSide& side) : side_(side) {}

  // The phone is set up: the page may be served.
  void ready();

  std::vector<Command> take() override;
  bool wait_until(std::chrono::steady_clock::time_point deadline) override;
  void answer(std::uint64_t id, Reply r) override;

  void add_line(std::string kind, std::string timeline, std::string json) override;
  void add_log_line(std::string json) override;
  void set_frame(std::vector<std::uint8_t> png) override;
  void set_state(std::string json) override;
  void set_settings(std::string json) override;
  void add_script_line(const std::string& line) override;
  void set_now(std::uint64_t tick) override;
  void add_sound(Sound s) override;
  void set_rewinding(std::optional<Rewinding> r) override;
  void cut(std::uint64_t lines, std::uint64_t script_lines) override;

 private:
  // Takes one message, waiting until `deadline`; false when none came.
  bool receive(std::chrono::steady_clock::time_point deadline);
  void send(std::string message);

  rewind::PhoneSide& side_;
  std::deque<Command> waiting_;
  // What was sent last, so that the same is not sent again; forgotten at
  // a cut, when the page's copies are the old future's.
  std::uint64_t last_now_ = UINT64_MAX;
  std::string last_state_;
  bool gone_ = false;  // the supervisor's side has gone: the run ends
};

}  // namespace qmphone::live
