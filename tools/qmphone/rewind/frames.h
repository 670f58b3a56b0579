// The frames between a run's processes (channel.h) and their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/qmphone/rewind/run_position.h"

namespace qmphone::rewind::frames {

enum Type : std::uint32_t {
  // From the process that runs the phone to the supervisor.
  kCheckpoint = 1,  // position, pid, folder; fd: the checkpoint's channel
  kGoBack,          // target, state; fds passed along
  kProbe,           // until, state
  kArrived,         // a resumed copy stands at its target
  kReport,          // a probe's finding; the probe ends
  kExit,            // the run's exit status; the process ends
  kApp,             // the driver's own bytes, both ways
  // From the supervisor to the process that runs the phone.
  kRefused,      // why a go_back or a probe cannot be done
  kEnd,          // the copy has arrived: flush and end
  kGoOn,         // to the copy that arrived: the run is yours
  kProbeResult,  // what the probes found
  // From the supervisor to a checkpoint, and its answer.
  kResume,   // target, state, probe; fds passed along
  kResumed,  // pid; fd: the resumed copy's channel
};

// Fields in order, each a little-endian u64 or a length and bytes.
class Writer {
 public:
  Writer& u64(std::uint64_t v);
  Writer& text(const std::string& s);
  Writer& position(const RunPosition& p) { return u64(p.tick).u64(p.actions).u64(p.retired); }
  Writer& target(const RewindTarget& t) { return u64(t.by == RewindTarget::By::kTick ? 0 : 1).position(t.at); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what a Writer wrote; a frame cut short reads as zeros and empty
// texts, and ok() turns false.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t u64();
  std::string text();
  RunPosition position();
  RewindTarget target();
  bool ok() const { return ok_; }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace qmphone::rewind::frames
