// The daemon's message handler: every UI-task message, in four steps.
#include "programs/qmagent/agent/agent.h"
#include "programs/qmagent/ipc/ipc.h"
#include "platform/svc.h"
#include "programs/qmagent/session/cycle.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_load.h"
#include "programs/qmagent/ui/ui.h"

namespace {

void settings_step(const Message* msg) {
  if (msg->code != kMsgConfigSaved) return;
  const char* path = static_cast<const char*>(msg->data0);
  if (!path || strcmp_nocase(successed_config_filename, path) != 0) return;
  ShowMessage(1, "Quillmora toolbar - настройки обновлены!");
  InitConfig();
}

void socket_step(const Message* msg) {
  if (msg->code != kMsgSocketEvent || sock < 0) return;
  if (reinterpret_cast<int>(msg->data1) != sock) return;
  switch (reinterpret_cast<int>(msg->data0)) {
    case kSockDataArrived:
      RunInWorker(get_answer);
      break;
    case kSockConnected:
      RunInWorker(send_req);
      break;
    case kSockRemoteClosed:
      Parsing();
      connect_state = 0;
      sock = -1;
      break;
    case kSockPlatformClosed:
      // Ended before its answer was complete: the cycle is retried.
      if (connect_state != 0) cycle_failed();
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int nsd_onmessage(CsmHead*, Message* msg) {
  settings_step(msg);
  socket_step(msg);
  IdleStep();
  if (msg->code == kMsgIpc) IpcStep(msg);
  return 1;
}
