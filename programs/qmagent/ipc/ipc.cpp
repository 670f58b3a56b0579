// Step 4 of the daemon's dispatch: commands of other programs and the
// queries for the session values.
#include "programs/qmagent/ipc/ipc.h"

#include "platform/ipc_commands.h"
#include "platform/svc.h"
#include "programs/qmagent/agent/shared.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"

extern "C" {

const char ipc_agent_name[] = QM_IPC_AGENT_NAME;
const char ipc_reply_to[] = QM_IPC_REPLY_NAME;
// Zero-initialised and its data word never written: a reply carries only
// the two names.
IpcRequest ipc_reply;

}  // extern "C"

namespace {

// The receiver copies the text when it handles the reply; the record is
// refilled by the next one.
void reply(unsigned code, const char* value) {
  ipc_reply.name_to = ipc_reply_to;
  ipc_reply.name_from = value;
  SendMessage(UiTask, kMsgIpc, code, &ipc_reply);
}

}  // namespace

extern "C" unsigned IpcStep(Message* msg) {
  if (msg->code != kMsgIpc) return 0;
  const IpcRequest* req = static_cast<const IpcRequest*>(msg->data0);
  if (!req) return 0;
  // Only the receiver word is ours to read; sender and data belong to the
  // requester and change nothing.
  if (!req->name_to || strcmp_nocase(req->name_to, ipc_agent_name) != 0) return 0;
  switch (msg->submess) {
    case ipc::kOpenMenu:
    case ipc::kFetchFeed:
    case ipc::kLogin: return msg->submess;
    case ipc::kAskChk: reply(ipc::kReplyChkMid, remixchk); break;
    case ipc::kAskMid: reply(ipc::kReplyChkMid, remixmid); break;
    case ipc::kAskSid: reply(ipc::kReplySid, remixsid); break;
    case ipc::kAskEmail: reply(ipc::kReplyEmail, email); break;
    default: break;  // unknown commands are dropped without a word
  }
  return 0;
}
