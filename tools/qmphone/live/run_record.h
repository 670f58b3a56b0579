// The live run as a script: every action taken, from the opening scene or
// the page, at its virtual time. With the built-in peer, `qmphone --script`
// on it with the run's options and the --for its header names replays the
// run, event for event.
#pragma once

#include <cstdint>
#include <string>

namespace qmphone::live {

// A tick as a script time that parses back to the same tick: whole
// milliseconds, rounded up ("2m5s347ms", "0s").
std::string script_time(std::uint64_t tick);

class RunRecord {
 public:
  // The header's lines come before the first action.
  static constexpr int kHeaderLines = 3;

  // The line number the next action gets in the script: the one its
  // refusals name, in the live run and in the replay alike.
  int next_line() const { return kHeaderLines + count_ + 1; }
  // Actions written so far.
  int count() const { return count_; }
  // `text` is the action without its time. A secret one (a password) is
  // written with *** in place of the value after '='.
  // The line as the script writes it, without its line break; the lines
  // themselves are kept by the caller (a file: a run may be long).
  std::string add(std::uint64_t tick, const std::string& text, bool secret);

  // The header for a run that has gone `now` ticks; the lines follow it.
  static std::string header(std::uint64_t now);

 private:
  int count_ = 0;
};

}  // namespace qmphone::live
