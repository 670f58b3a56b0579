// Where the phone's events go during a run: the terminal timeline, the
// call trace when asked for, and the JSON lines log when asked for. The
// phone redacts every text where it is made; the sink applies the same
// policy again just before a line is shown, so a secret learnt after the
// phone logged an event (one the runner found in the agent's memory) is
// still hidden.
//
// Without the trace, events print as they happen. With it, events wait
// for flush(), which the run calls between its steps, when no service call
// is half done: then each event prints after the calls that came before it.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "phone/firmware/event_log.h"
#include "tools/qmphone/json_log.h"

namespace qmphone {

class EventSink {
 public:
  // Called before each line is shown, to register secrets that have
  // appeared since (cookies).
  using SecretRefresh = std::function<void()>;

  EventSink(phone::EventLog& log, std::ostream& out, bool trace, std::unique_ptr<JsonLog> json);
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  void set_secret_refresh(SecretRefresh r) { refresh_ = std::move(r); }
  // Sees every line as it is shown, redacted: its kind ("call" for the
  // trace), the timeline's text and the JSON log's text.
  using Tap = std::function<void(const std::string& kind, const std::string& timeline, const std::string& json)>;
  void set_tap(Tap t) { tap_ = std::move(t); }
  // Prints what waits; only between the phone's steps, never from inside
  // one (a service's trace entry is finished when the service returns).
  void flush();
  // A line of the runner's own (a script action), in the timeline's format.
  void note(std::uint64_t tick, const std::string& text) { line(tick, "script", text); }
  // The same, of any kind ("rewind"); from inside a step (a debugger's
  // stop), without printing what waits first.
  void line(std::uint64_t tick, const std::string& kind, const std::string& text, bool between_steps = true);
  std::size_t events_shown() const { return shown_; }
  // Muted, nothing is written (timeline, log): a run going again over what
  // it has already shown. The tap still sees each line: the live page
  // counts them, and finds its events in them, on the way to its target.
  void set_muted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }
  // Hands every line shown so far to the file or the terminal: with
  // flush() between steps, or only what was printed (from inside a step).
  void flush_outputs();
  void flush_files();

 private:
  void show(const phone::Event& e);
  // `fault`: the record of a fault's event, for the log's fields.
  void print(const phone::Event& e, const phone::Fault* fault = nullptr);

  struct Waiting {
    std::size_t calls_before;  // trace entries logged before it, ever
    phone::Event event;
    std::optional<phone::Fault> fault;
  };

  phone::EventLog& log_;
  std::ostream& out_;
  bool trace_;
  std::unique_ptr<JsonLog> json_;
  SecretRefresh refresh_;
  int observer_ = 0;
  Tap tap_;
  std::size_t shown_ = 0;
  bool muted_ = false;
  std::vector<Waiting> waiting_;
  std::size_t calls_dropped_ = 0;  // trace entries printed and cleared
};

}  // namespace qmphone
