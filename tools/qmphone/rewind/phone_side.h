// What the process that runs the phone knows of rewinding: it takes
// checkpoints between steps, asks to go back, and in a copy resumed from a
// checkpoint, learns where to go. One per phone process (supervisor.h
// makes it). A run that cannot rewind (an outside service, --realtime)
// still has one: it takes no checkpoints and says why on every request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/qmphone/rewind/channel.h"
#include "tools/qmphone/rewind/run_position.h"

namespace qmphone::rewind {

// What a copy resumed from a checkpoint is asked to do.
struct Resumed {
  RewindTarget target;
  // The driver's own state, from go_back() or probe(): the actions to
  // replay after the checkpoint, the debugger's breakpoints.
  std::string state;
  // A probe runs to the target, says what it found with report(), and ends.
  bool probe = false;
  // Descriptors passed along by the caller (the debugger's connection).
  std::vector<UniqueFd> fds;
};

class PhoneSide {
 public:
  virtual ~PhoneSide() = default;

  // Why this run cannot go back, or nothing when it can.
  virtual std::optional<std::string> refusal() const = 0;

  // The phone's root once it is set up, when the supervisor did not know it
  // (a temporary one): each checkpoint copies its files.
  virtual void set_root(const std::filesystem::path& root) { (void)root; }
  // Writes out what the driver's outputs hold (the timeline's buffer, the
  // --log file): called before this process leaves the run (go_back()).
  virtual void set_outputs_flush(std::function<void()> flush) { (void)flush; }
  // Whether checkpoint_point() would take one at `here` if the phone were
  // quiet: the driver flushes its outputs and looks at the phone only then.
  virtual bool checkpoint_due(const RunPosition& here) const {
    (void)here;
    return true;
  }

  // At the top of the driver's loop, between the phone's steps, with every
  // output flushed. Takes a checkpoint when one is due and `quiet` (no
  // socket of the phone or the peer open, no file open). Nothing in the
  // process that goes on; in a copy resumed from this checkpoint, what it
  // was resumed for (its root already holds the checkpoint's files).
  virtual std::optional<Resumed> checkpoint_point(const RunPosition& here, bool quiet) = 0;

  // Goes back to `target`: a copy of the newest checkpoint before it is
  // resumed with `state` and `fds`, runs there, and calls arrived(); then
  // this process ends, unwritten output flushed, and go_back() never
  // returns. The reason when the run cannot go back; the phone stays.
  virtual std::string go_back(const RewindTarget& target, const std::string& state,
                              const std::vector<int>& fds = {}) = 0;

  // For a search backwards: resumes copies of the checkpoints before
  // `until`, newest first, each as a probe to the next checkpoint's
  // position (the first one to `until`), until one reports something not
  // empty. Gives that report, or "" when none found anything; the reason
  // when the run cannot go back.
  struct ProbeResult {
    std::optional<std::string> refused;
    std::string report;
  };
  virtual ProbeResult probe(const RunPosition& until, const std::string& state) = 0;
  // In a probe: what it found. The probe ends.
  [[noreturn]] virtual void report(const std::string& found) = 0;

  // In a resumed copy that stands at its target: from now on this process
  // is the run's phone, and the one that asked has ended.
  virtual void arrived() = 0;

  // Messages of the driver's own to the supervisor's side (the live page's
  // bridge) and from it, in order.
  virtual bool send_app(const std::string& bytes) = 0;
  virtual std::optional<std::string> receive_app(std::chrono::steady_clock::time_point deadline) = 0;

  // The position of the run's start, where a search backwards ends.
  virtual RunPosition start() const = 0;
};

}  // namespace qmphone::rewind
