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

 private:
  bool set_up();
  bool apply_account();
  bool agent_installed() const;
  void start_program(const std::string& name);
  std::optional<std::string> record(const RecordScreen& r);
  void end_recordings();
  void refresh_secrets();
  void note(const std::string& text);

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
};

}  // namespace qmphone
