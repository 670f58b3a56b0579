#include "tools/qmphone/stop_signal.h"

#include <signal.h>

#include "phone/machine/stop_request.h"

namespace qmphone {

namespace {

struct sigaction g_old_int, g_old_term, g_old_pipe;

// The phone's stop request ends the program code that runs and every wait.
extern "C" void on_stop_signal(int signal) { phone::request_stop(signal); }

}  // namespace

StopSignals::StopSignals() {
  phone::clear_stop_request();
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // The default comes back at once, so a second Ctrl-C is never lost on a
  // run that does not stop; system calls restart, the phone's sleeps too.
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
  // A reader that went away (| head) stops the run too; the writes that
  // follow fail quietly instead of killing it before it has cleaned up.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &sa, &g_old_pipe);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
  sigaction(SIGPIPE, &g_old_pipe, nullptr);
}

int stop_requested() { return phone::stop_requested(); }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

}  // namespace qmphone
