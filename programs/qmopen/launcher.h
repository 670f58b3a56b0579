// qmopen: asks the resident agent to open its menu, then releases itself.
#pragma once

#include "platform/records.h"

extern "C" {
int main();
// Queued for the worker task: releases the launcher's image.
void ElfKiller();

extern const char ipc_send_name[];  // the agent's inter-program name
extern const char ipc_my_name[];    // ours
// The request of message 1010; lies in zero-initialised storage so that
// its data word stays null.
extern IpcRequest tmr_gipc2;
}
