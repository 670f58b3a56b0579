// Inter-program commands and queries that the agent answers.
#pragma once

#include "platform/records.h"

extern "C" {
// Step 4 of the daemon's dispatch, for messages with code 1010.
void IpcStep(Message* msg);
}
