// One run of the phone: set up, the script's actions at their times, the
// end with its screenshots and faults.
#pragma once

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/qmphone/options.h"
#include "tools/qmphone/rewind/phone_side.h"
#include "tools/qmphone/script.h"

namespace phone {
class Phone;
}

namespace qmphone {

class DebuggerLink;
class EventSink;
class PhoneRoot;
class Progress;
class RunAnalysis;
class ScreenRecorder;
class ServiceLink;
class ShotRecorder;
struct RecordScreen;

class Session {
 public:
  Session(const RunOptions& options, const ParsedScript& script, Millis length, std::ostream& out,
          std::ostream& err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The exit status (runner.h).
  int run();

  // The pieces of run() for a driver of its own (the live page), all in
  // the phone's thread: start() sets up and starts the agent as run() does,
  // then advance_to() and perform() between the phone's steps, and finish()
  // gives the exit status. False from start(): exit with kExitSetup.
  bool start();
  void advance_to(std::uint64_t tick);
  void perform(const Action& a);
  int finish();
  // The end of a run that began at `began`, as run() ends: finish(), or,
  // stopped by a signal, a note of it and 128 + the signal.
  int end(std::chrono::steady_clock::time_point began);
  // The signal that stops the run early, or 0.
  int stopping() const;
  phone::Phone& phone() { return *phone_; }
  ServiceLink& service() { return *service_; }
  ScreenRecorder& recorder() { return *recorder_; }
  // Why a script's record action cannot be done now, if it cannot.
  std::optional<std::string> refuse_record(const RecordScreen& r) const;
  // Sees every line the run shows, from the first (event_sink.h); set
  // before start().
  void set_event_tap(std::function<void(const std::string&, const std::string&, const std::string&)> tap) {
    tap_ = std::move(tap);
  }
  // A text the output must hide from now on (Windows-1251).
  void add_secret(const std::string& cp1251);

  // ---- going back (rewind/)
  // This process's side of it, set before start(); without one nothing
  // forks. Checkpoints are taken at the top of advance_to()'s steps and at
  // the run's start, when the phone is quiet.
  void set_phone_side(rewind::PhoneSide* side) { side_ = side; }
  rewind::PhoneSide* phone_side() const { return side_; }
  // Where the run stands: the tick, the actions performed, the guest
  // instructions retired.
  rewind::RunPosition position() const;
  // The driver's part (the live loop, the debugger link).
  struct RewindHooks {
    // In a copy resumed from a checkpoint, outputs muted, before it runs
    // on: the driver takes what it was resumed for (its state, the fds).
    std::function<void(rewind::Resumed&)> resumed;
    // At the target: the rewind line written, outputs on again, and this
    // process the run's phone now.
    std::function<void()> arrived;
    // A probe at its target: what it found ("" for nothing).
    std::function<std::string()> probe_report;
  };
  void set_rewind_hooks(RewindHooks hooks) { rewind_hooks_ = std::move(hooks); }
  // Between a resume and its target: the run goes over what it has shown
  // and written, and shows and writes nothing.
  bool replaying() const { return target_.has_value(); }
  // The copy stands where it was resumed for. The session sees a tick
  // target itself; the driver that stops at an instruction says so.
  void at_target();
  // As PhoneSide::go_back() and probe(), every output flushed first.
  std::string go_back(const rewind::RewindTarget& target, const std::string& state, const std::vector<int>& fds = {});
  rewind::PhoneSide::ProbeResult probe(const rewind::RunPosition& until, const std::string& state);

 private:
  bool set_up();
  bool apply_account();
  bool agent_installed() const;
  void start_program(const std::string& name);
  std::optional<std::string> record(const RecordScreen& r);
  void end_recordings();
  void refresh_secrets();
  void note(const std::string& text);
  // The run's start after set-up: its first checkpoint, then the agent.
  void begin();
  // Nothing open that a fork would share: no socket of the phone or the
  // peer, no file of the phone.
  bool quiet() const;
  void flush_outputs();
  void checkpoint_point();
  void resumed(rewind::Resumed r);
  void check_target();
  void set_muted(bool muted);

  const RunOptions& options_;
  const ParsedScript& script_;
  std::uint64_t end_tick_;
  std::ostream& out_;
  std::ostream& err_;
  std::set<std::string> secrets_;
  // The agent's cookie buffers, found once per agent: secrets are refreshed
  // before every line shown.
  int cookie_agent_ = -1;
  std::vector<std::uint32_t> cookie_buffers_;
  std::vector<std::string> failures_;
  std::function<void(const std::string&, const std::string&, const std::string&)> tap_;
  std::optional<Account> kept_;  // the account in a reused root's settings
  // Declared in the order they must be built; they go in reverse, the
  // phone before what it reaches (the peer, the recorder of its frames).
  std::unique_ptr<PhoneRoot> root_;
  std::unique_ptr<ShotRecorder> shots_;
  std::unique_ptr<ServiceLink> service_;
  std::unique_ptr<ScreenRecorder> recorder_;
  std::filesystem::path script_recording_;  // the file the script's recording goes to
  std::size_t script_recordings_ = 0;
  std::unique_ptr<phone::Phone> phone_;
  std::unique_ptr<EventSink> sink_;
  std::unique_ptr<Progress> progress_;
  std::unique_ptr<DebuggerLink> debugger_;
  std::unique_ptr<RunAnalysis> analysis_;  // --profile, --coverage

  rewind::PhoneSide* side_ = nullptr;
  RewindHooks rewind_hooks_;
  std::uint64_t actions_ = 0;
  std::optional<rewind::RewindTarget> target_;  // resumed for, not yet there
  bool probe_ = false;
};

}  // namespace qmphone
