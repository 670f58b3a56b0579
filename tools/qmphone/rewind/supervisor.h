// The process the user started, when a run can go back: it forks the
// phone's process and outlives every copy of it. It keeps the checkpoints
// (each a frozen copy of the phone's process, with a copy of the root's
// files), resumes one when the phone asks to go back, hands the run to the
// resumed copy, passes SIGINT and SIGTERM to whichever process runs the
// phone now, and ends with the run's exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/qmphone/rewind/phone_side.h"

namespace qmphone::rewind {

// Checkpoints come every ten virtual minutes, and no closer than 25 ms of
// wall time: going again from the newest one costs about as much wall time
// as the run took from it, a few milliseconds, however fast the run goes.
inline constexpr std::uint64_t kDefaultCheckpointTicks = 10 * 13'000;
inline constexpr std::chrono::milliseconds kDefaultCheckpointWall{25};

struct SupervisorOptions {
  // Why the run cannot go back (an outside service, --realtime): every
  // request gets this reason and no checkpoint is taken.
  std::optional<std::string> refusal;
  // The phone's root, whose files each checkpoint copies.
  std::filesystem::path root;
  // Virtual time between checkpoints.
  std::uint64_t checkpoint_ticks = 0;
  // And the least wall time between them.
  std::chrono::milliseconds checkpoint_wall = kDefaultCheckpointWall;
};

class Supervisor {
 public:
  struct Hooks {
    // In the supervisor's process, once the phone's process runs: start
    // what must not be forked (the page's server threads).
    std::function<void()> started;
    // On the supervisor's thread: a message of the driver's own from the
    // process that runs the phone now.
    std::function<void(const std::string&)> on_app;
  };

  explicit Supervisor(SupervisorOptions options);
  ~Supervisor();

  // Forks the phone's process, which runs `phone_main` and ends with its
  // status (it never returns here); waits for the run to end, serving
  // checkpoints and rewinds, and gives the exit status.
  int run(const std::function<int(PhoneSide&)>& phone_main, Hooks hooks);

  // From any thread: a message of the driver's own to the process that
  // runs the phone now. False once the run has ended.
  bool send_app(const std::string& bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qmphone::rewind
