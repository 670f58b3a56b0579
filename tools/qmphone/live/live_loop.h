// The live phone's thread: the session with its phone, stepped as the
// pacer says, taking the page's commands between steps and leaving copies
// of what it shows in the SharedView. See command_queue.h for why this is
// the only thread that touches the phone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qmphone/live/clock_pacer.h"
#include "tools/qmphone/live/command_queue.h"
#include "tools/qmphone/live/run_point.h"
#include "tools/qmphone/live/run_record.h"
#include "tools/qmphone/live/shared_view.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace qmphone {
class Session;
}

namespace qmphone::live {

class LiveLoop {
 public:
  // `opening` is the opening scene: its actions run as the clock reaches
  // them. All three references outlive the loop.
  LiveLoop(const RunOptions& options, const ParsedScript& opening, CommandQueue& queue, SharedView& view,
           std::ostream& out, std::ostream& err);
  ~LiveLoop();
  LiveLoop(const LiveLoop&) = delete;
  LiveLoop& operator=(const LiveLoop&) = delete;

  // Sets the phone up and starts the agent; false: exit with kExitSetup.
  bool start(bool paused);
  // Until the page stops it or `interrupted` is set.
  void run(const std::atomic<bool>& interrupted);
  // The exit status (runner.h).
  int finish();

 private:
  void handle(Command& c);
  Reply do_action(const Action& a);
  Reply do_clock(const DoClock& c);
  std::optional<std::string> refuse_before(const Action& a, bool& secret);
  void perform(Action a, bool secret);
  void advance(std::uint64_t tick);
  void step_run();
  void end_run();
  void publish(bool now);
  void publish_state();
  void publish_settings();
  void publish_sounds();
  std::string ok_reply();

  const RunOptions& options_;
  const ParsedScript& opening_;
  CommandQueue& queue_;
  SharedView& view_;
  std::ostream& out_;
  std::unique_ptr<Session> session_;
  ClockPacer pacer_;
  RunRecord record_;
  std::size_t next_scene_ = 0;
  std::string peer_fault_ = "none";
  bool stop_ = false;
  std::chrono::steady_clock::time_point began_{};
  std::vector<std::uint16_t> last_pixels_;
  std::chrono::steady_clock::time_point last_frame_{};
  std::chrono::steady_clock::time_point last_settings_{};
  std::vector<std::uint8_t> last_settings_bytes_;
  bool settings_known_ = false;
  std::size_t sounds_seen_ = 0;
  std::chrono::steady_clock::time_point last_state_{};

  // A run to a point: at full speed until the tick `end` or the point the
  // watch looks for, then paused.
  struct RunTo {
    std::uint64_t end = UINT64_MAX;
    std::optional<PointWatch> watch;
    std::string what;  // for the state: "the next poll", "03:00:00.000"
  };
  std::optional<RunTo> run_to_;
};

}  // namespace qmphone::live
