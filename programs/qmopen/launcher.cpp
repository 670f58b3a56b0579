#include "programs/qmopen/launcher.h"

#include "platform/image_release.h"
#include "platform/ipc_commands.h"
#include "platform/svc.h"

extern "C" {

// Word-aligned, as the records that point at them.
alignas(4) const char ipc_send_name[] = QM_IPC_AGENT_NAME;
alignas(4) const char ipc_my_name[] = QM_IPC_LAUNCHER_NAME;
IpcRequest tmr_gipc2;

// The agent reads the record and the names while the UI task delivers the
// message, after main has returned and after ElfKiller has asked for the
// release; the phone holds an image until every message its program
// posted has been delivered, so they are still there for that read.
int main() {
  tmr_gipc2.name_to = ipc_send_name;
  tmr_gipc2.name_from = ipc_my_name;
  SendMessage(UiTask, kMsgIpc, ipc::kOpenMenu, &tmr_gipc2);
  RunInWorker(ElfKiller);
  return 0;
}

// A plain jump: the release returns straight to the worker task, so no
// instruction of this image runs after it.
__attribute__((naked)) void ElfKiller() { asm volatile("b image_release"); }

}  // extern "C"
