// Parts of the request cycle that the dispatcher and the daemon share
// beyond the routines session.h names.
#pragma once

extern "C" {
// The current cycle failed: its socket is let go and the cycle is retried.
void cycle_failed();
// Forgets the current socket (its late events no longer match) and queues
// its close in the worker task.
void abandon_socket();
// The retry path of every failure: the notice when MESSAGE_ON_ERROR is 1,
// and reconnect armed to start the cycle again after RECONNECT_TIMEOUT.
void retry_later();
// Worker task: shuts down and closes the socket handle passed as argument.
void drop_socket(int handle);
// reconnect's callback while a cycle runs: the answer is overdue.
void cycle_timeout();
}
