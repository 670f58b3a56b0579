// The agent's core: its entry, the resident daemon, the message dispatch
// and the self-unload. The core owns the flow of a message and of an
// answer; each step is done by the room it belongs to, and the rooms stand
// in the order of the dispatch's steps:
//
//   settings  <  session  <  ui  <  ipc
//
// A room calls only rooms to its left, never one to its right and never
// the core beyond what shared.h lends. Where a step's result must reach a
// room further right (an answer's news reaching the alert, a command
// reaching the window or the cycle), the room returns it and the core
// passes it on.
#pragma once

#include "platform/records.h"
#include "programs/qmagent/agent/shared.h"

extern "C" {
int main();
int NSD_Run();
void nsd_oncreate(CsmHead* data);
void nsd_onclose(CsmHead* data);
int nsd_onmessage(CsmHead* data, Message* msg);
void StopTimers();
// Frees the program image; queued for the worker task.
void Killer();
// The flow of an ended answer: read it, alert on news, arm the next poll.
void Parsing();
}
