// A request to end the run now, from outside the phone's thread: a signal
// handler (the runner's SIGINT and SIGTERM) or another thread. It is one
// flag and one descriptor for the whole process. The flag ends every
// program call at once (the runaway watchdog stops the engine) and starts
// no other; the descriptor, readable once the request is made, ends every
// wait of the phone's thread: a poll for outside bytes, a wait for a
// debugger or for its next packet.
#pragma once

namespace phone {

// Async-signal-safe: an atomic store and one write.
void request_stop(int reason) noexcept;
// The reason given (a signal number), or 0.
int stop_requested() noexcept;
// Readable (POLLIN) while a stop is requested; -1 when the process had no
// descriptor left for it, and then only the flag tells.
int stop_descriptor() noexcept;
// Forgets the request, for a new run in the same process.
void clear_stop_request() noexcept;

}  // namespace phone
