/*
 * Prints the phone's events as timeline lines, JSON lines and tap calls, all through print(). With
 * tracing on, show() only queues an event together with the number of calls logged before it, and
 * flush() merges that queue with the trace entries.
 */
#include "tools/qmphone/event_sink.h"

#include <ostream>

#include "tools/qmphone/timeline.h"

namespace qmphone {

EventSink::EventSink(phone::EventLog& log, std::ostream& out, bool trace, std::unique_ptr<JsonLog> json)
    : log_(log), out_(out), trace_(trace), json_(std::move(json)) {
  log_.set_tracing(trace_);
  observer_ = log_.add_observer([this](const phone::Event& e) { show(e); });
}

EventSink::~EventSink() {
  // The observer holds this object's address, so it goes first; the flush then prints what still
  // waits.
  log_.remove_observer(observer_);
  flush();
  if (json_) json_->flush();
}

void EventSink::show(const phone::Event& e) {
  const phone::Fault* fault = log_.fault_being_reported();
  if (trace_) {
    // The fault is copied, because the event is printed only at a later flush.
    waiting_.push_back({calls_dropped_ + log_.trace().size(), e, fault ? std::optional(*fault) : std::nullopt});
    return;
  }
  print(e, fault);
}

void EventSink::print(const phone::Event& e, const phone::Fault* fault) {
  ++shown_;
  // The event has been counted by now, so events_shown() also grows while muted.
  if (muted_ && !tap_) return;
  if (refresh_) refresh_();
  // Redacted as it was logged; values learnt since are masked in it too.
  const phone::Event shown{e.tick, e.kind, log_.secrets().mask_values(e.text)};
  const std::string line = timeline_line(shown);
  if (!muted_) {
    out_.write(line.data(), static_cast<std::streamsize>(line.size())).put('\n');
    // A fault's event gets its record's fields in the log.
    if (json_ && fault) {
      json_->write(*fault, shown.text);
    } else if (json_) {
      json_->write(shown);
    }
  }
  if (tap_) tap_(shown.kind, line, json_line(shown));
}

void EventSink::line(std::uint64_t tick, const std::string& kind, const std::string& text, bool between_steps) {
  if (between_steps) flush();
  // The runner's own lines have not been through the log.
  print(phone::Event{tick, kind, log_.redact(text)});
}

void EventSink::flush_outputs() {
  flush();
  flush_files();
}

void EventSink::flush_files() {
  out_.flush();
  if (json_) json_->flush();
}

void EventSink::flush() {
  if (!trace_) return;
  if (refresh_) refresh_();
  const auto& entries = log_.trace();
  std::size_t next_event = 0;
  // Goes one step past the last entry, so that events logged after the last call are printed too.
  // An event with calls_before 3 and nothing dropped prints at i = 3, after entries 0 to 2.
  for (std::size_t i = 0; i <= entries.size(); ++i) {
    while (next_event < waiting_.size() && waiting_[next_event].calls_before <= calls_dropped_ + i) {
      const Waiting& w = waiting_[next_event++];
      print(w.event, w.fault ? &*w.fault : nullptr);
    }
    if (i == entries.size()) break;
    if (muted_ && !tap_) continue;
    auto t = entries[i];
    t.args = log_.secrets().mask_values(std::move(t.args));
    t.result = log_.secrets().mask_values(std::move(t.result));
    if (!muted_) {
      out_ << trace_line(t) << '\n';
      if (json_) json_->write(t);
    }
    if (tap_) tap_("call", trace_line(t), json_line(t));
  }
  waiting_.clear();
  // Printed entries are not kept: a day of polling would fill memory.
  calls_dropped_ += entries.size();
  log_.clear_trace();
}

}  // namespace qmphone
