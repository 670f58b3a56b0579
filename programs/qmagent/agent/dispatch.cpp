// The daemon's message handler: every UI-task message, in four steps, and
// the flow of an answer that the server has ended.
#include "platform/ipc_commands.h"
#include "platform/svc.h"
#include "programs/qmagent/agent/agent.h"
#include "programs/qmagent/ipc/ipc.h"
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

// A new cycle in the worker task, as a command from outside asks for it.
void start_cycle(int next_mode) {
  mode = next_mode;
  RunInWorker(do_start_connection);
}

void ipc_step(Message* msg) {
  switch (IpcStep(msg)) {
    case ipc::kOpenMenu: CreateWindow(2); break;
    case ipc::kFetchFeed: start_cycle(answer_format::kModeFeed); break;
    case ipc::kLogin: start_cycle(answer_format::kModeLogin); break;
    default: break;
  }
}

}  // namespace

extern "C" {

void Parsing() {
  int answer = ReadAnswer();
  // After a login answer the feed request is already on its way.
  if (answer == kAnswerLogin) return;
  if (answer == kAnswerFeed) AlertStep();
  // Every feed request's answer, with news or without, arms the next poll.
  ArmRefresh();
}

int nsd_onmessage(CsmHead*, Message* msg) {
  settings_step(msg);
  socket_step(msg);
  IdleStep();
  if (msg->code == kMsgIpc) ipc_step(msg);
  return 1;
}

}  // extern "C"
