#include "tools/qmphone/stop_signal.h"

#include <signal.h>

#include <csignal>

namespace qmphone {

namespace {

volatile std::sig_atomic_t g_stop = 0;
struct sigaction g_old_int, g_old_term, g_old_pipe;

extern "C" void on_stop_signal(int signal) {
  if (g_stop == 0) g_stop = signal;
}

}  // namespace

StopSignals::StopSignals() {
  g_stop = 0;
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

int stop_requested() { return g_stop; }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

}  // namespace qmphone
