// Stand-ins for the steps of the screens and of the inter-program commands
// until those land; the real definitions replace them at link time.
#include "ipc/ipc.h"
#include "ui/ui.h"

extern "C" {
__attribute__((weak)) void AlertStep() {}
__attribute__((weak)) void IdleStep() {}
__attribute__((weak)) void IpcStep(Message*) {}
__attribute__((weak)) void UiShutdown() {}
__attribute__((weak)) Timer vibra;
}
