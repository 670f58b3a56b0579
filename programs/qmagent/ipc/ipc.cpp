// Step 4 of the daemon's dispatch: commands of other programs and the
// queries for the session values.
#include "programs/qmagent/ipc/ipc.h"

#include "programs/qmagent/agent/agent.h"
#include "platform/svc.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui.h"

extern "C" {

const char ipc_agent_name[] = "Quillmora";
const char ipc_reply_to[] = "Quillmora agent";
// Zero-initialised and its data word never written: a reply carries only
// the two names.
IpcRequest ipc_reply;

}  // extern "C"

namespace {

enum Command : unsigned {
  kOpenMenu = 1,
  kFetchFeed = 2,
  kAskChk = 9,
  kAskMid = 10,
  kLogin = 11,
  kAskSid = 12,
  kAskEmail = 13,
};

// The receiver copies the text when it handles the reply; the record is
// refilled by the next one.
void reply(unsigned code, const char* value) {
  ipc_reply.name_to = ipc_reply_to;
  ipc_reply.name_from = value;
  SendMessage(UiTask, kMsgIpc, code, &ipc_reply);
}

void start_cycle(int next_mode) {
  mode = next_mode;
  RunInWorker(do_start_connection);
}

}  // namespace

extern "C" void IpcStep(Message* msg) {
  if (msg->code != kMsgIpc) return;
  const IpcRequest* req = static_cast<const IpcRequest*>(msg->data0);
  if (!req) return;
  // Only the receiver word is ours to read; sender and data belong to the
  // requester and change nothing.
  if (!req->name_to || strcmp_nocase(req->name_to, ipc_agent_name) != 0) return;
  switch (msg->submess) {
    case kOpenMenu: CreateWindow(2); break;
    case kFetchFeed: start_cycle(2); break;
    case kLogin: start_cycle(1); break;
    case kAskChk: reply(91, remixchk); break;
    case kAskMid: reply(91, remixmid); break;
    case kAskSid: reply(88, remixsid); break;
    case kAskEmail: reply(87, email); break;
    default: break;  // unknown commands are dropped without a word
  }
}
