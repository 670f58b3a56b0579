// One run of the phone: set up, the script's actions at their times, the
// end with its screenshots and faults.
#pragma once

#include <cstdint>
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

class EventSink;
class PhoneRoot;
class Progress;
class ServiceLink;
class ShotRecorder;

class Session {
 public:
  Session(const RunOptions& options, const ParsedScript& script, Millis length, std::ostream& out,
          std::ostream& err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The exit status (runner.h).
  int run();

 private:
  bool set_up();
  bool apply_account();
  bool agent_installed() const;
  void start_program(const std::string& name);
  void advance_to(std::uint64_t tick);
  void perform(const Action& a);
  void refresh_secrets();
  void add_secret(const std::string& cp1251);
  void note(const std::string& text);
  int finish();
  // The signal that stops the run early, or 0.
  int stopping() const;

  const RunOptions& options_;
  const ParsedScript& script_;
  std::uint64_t end_tick_;
  std::ostream& out_;
  std::ostream& err_;
  std::set<std::string> secrets_;
  std::vector<std::string> failures_;
  std::optional<Account> kept_;  // the account in a reused root's settings
  // Declared in the order they must be built; they go in reverse, the
  // phone before what it reaches (the peer, the recorder of its frames).
  std::unique_ptr<PhoneRoot> root_;
  std::unique_ptr<ShotRecorder> shots_;
  std::unique_ptr<ServiceLink> service_;
  std::unique_ptr<phone::Phone> phone_;
  std::unique_ptr<EventSink> sink_;
  std::unique_ptr<Progress> progress_;
};

}  // namespace qmphone
