// The self-unload. No stack frame of its own: the jump leaves lr pointing
// at the worker task, which the firmware's MemFree returns to.
#include "programs/qmagent/agent/agent.h"
#include "platform/image_release.h"

extern "C" __attribute__((naked)) void Killer() { asm volatile("b image_release"); }
