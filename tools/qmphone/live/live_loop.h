// The live phone's thread: the session with its phone, stepped as the
// pacer says, taking the page's commands between steps and leaving copies
// of what it shows for the page (view_sink.h). See command_queue.h for why
// this is the only thread that touches the phone.
//
// With a PhoneSide (the runner, where the phone has a process of its own)
// the session takes checkpoints between its steps, and the run can go
// back: a copy resumed from the newest checkpoint before the target goes
// on as the run went, does the page's actions after it again, muted, and
// stands paused at the target.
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
#include "tools/qmphone/live/run_history.h"
#include "tools/qmphone/live/run_point.h"
#include "tools/qmphone/live/run_record.h"
#include "tools/qmphone/live/view_sink.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace qmphone {
class Session;
}

namespace qmphone::rewind {
class PhoneSide;
struct Resumed;
}

namespace qmphone::live {

class LiveLoop {
 public:
  // `opening` is the opening scene: its actions run as the clock reaches
  // them. The references, and `side` (nothing: the run cannot go back),
  // outlive the loop.
  LiveLoop(const RunOptions& options, const ParsedScript& opening, CommandSource& commands, ViewSink& view,
           std::ostream& out, std::ostream& err, rewind::PhoneSide* side = nullptr);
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
  Reply do_clock(const DoClock& c, std::uint64_t id);
  Reply do_rewind(const DoClock& c, std::uint64_t id);
  std::optional<std::string> refuse_before(const Action& a, bool& secret);
  void perform(Action a, bool secret, bool from_page);
  // To `tick`, the opening scene's actions as the clock passes them, at
  // most until `most_actions` actions are done in all.
  void advance(std::uint64_t tick, std::uint64_t most_actions = UINT64_MAX);
  RunMark here();
  // One turn of the loop: the page's commands, then the clock.
  void turn();
  // Going back: the session's hooks, and each step of the way.
  void resumed(const rewind::Resumed& r);
  void replay_step();
  void arrive();
  [[noreturn]] void give_up(const std::string& why);
  struct Arrived {};
  // In a copy going back: on to `tick` as advance() goes, telling the page
  // how far it has got on its way to `to`.
  void replay_to(std::uint64_t tick, std::uint64_t most_actions, const std::string& to);
  void line_shown(const std::string& kind, const std::string& json);
  void watch_settings_file();
  void stamp_settings_file();
  void step_run();
  void end_run();
  void publish(bool now);
  void publish_state();
  void publish_settings();
  void publish_sounds();
  std::string ok_reply();

  const RunOptions& options_;
  const ParsedScript& opening_;
  CommandSource& commands_;
  ViewSink& view_;
  std::ostream& out_;
  std::ostream& err_;
  rewind::PhoneSide* side_;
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

  RunHistory history_;
  std::uint64_t lines_ = 0;   // the page's timeline lines so far
  bool replaying_ = false;    // going back: what the page has seen is not sent again
  struct Replay {
    GoBack go;
    RunMark target;
    std::size_t next = 0;  // the page's next action to do again
  };
  std::optional<Replay> replay_;
  // The settings file as the phone left it after its last step ("" for
  // none), and the tick at which it was last seen changed from outside.
  std::string settings_stamp_;
  bool stamped_ = false;
  std::optional<std::uint64_t> outside_change_;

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
