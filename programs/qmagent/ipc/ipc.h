// Inter-program commands and queries that the agent answers.
#pragma once

#include "platform/records.h"

extern "C" {
// Step 4 of the daemon's dispatch, for a message with code 1010: checks
// that the request is addressed to the agent and answers the queries
// itself. A command the core carries out (open the menu, fetch, log in) is
// returned as its number; 0 when there is nothing for the core to do.
unsigned IpcStep(Message* msg);

// The agent's name as a receiver, and the program that takes its replies.
extern const char ipc_agent_name[];
extern const char ipc_reply_to[];
// The one reply record: it outlives the handler, because the receiver
// reads it only when the UI task hands it the reply.
extern IpcRequest ipc_reply;
}
