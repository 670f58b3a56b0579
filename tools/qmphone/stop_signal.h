// SIGINT and SIGTERM during a run: the phone stops where it is, whatever
// it does (a program's code, a wait for gdb: phone/machine/stop_request.h), and the
// run ends as it would at its end (timeline and log flushed, the contact sheet
// written, a temporary root removed), then exits 128 + the signal. A second
// one ends the process at once, as if nothing were caught. SIGPIPE (the
// reader of the timeline has gone) stops the run the same way.
#pragma once

namespace qmphone {

class StopSignals {
 public:
  // Catches both signals until destroyed; the old handlers come back then.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal that asked the run to stop, or 0.
int stop_requested();

// "SIGTERM", "SIGINT".
const char* signal_name(int signal);

}  // namespace qmphone
