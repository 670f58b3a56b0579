// The inter-program interface of the agent: the names in a request record,
// the commands of message 1010 with the names scripts use for them, and
// the codes of the agent's replies. The agent, the launcher, the phone's
// reply receiver and the runner all read them here.
#pragma once

// Names are macros so that they can stand as the initialiser of a
// program's own named text.
#define QM_IPC_AGENT_NAME "Quillmora"
#define QM_IPC_REPLY_NAME "Quillmora agent"
#define QM_IPC_LAUNCHER_NAME "qmopen"

namespace ipc {

// Sub-messages of message 1010 that the agent acts on.
inline constexpr unsigned kOpenMenu = 1;
inline constexpr unsigned kFetchFeed = 2;
inline constexpr unsigned kAskChk = 9;
inline constexpr unsigned kAskMid = 10;
inline constexpr unsigned kLogin = 11;
inline constexpr unsigned kAskSid = 12;
inline constexpr unsigned kAskEmail = 13;

// Sub-messages of the agent's replies; the chk and mid answers share one.
inline constexpr unsigned kReplyChkMid = 91;
inline constexpr unsigned kReplySid = 88;
inline constexpr unsigned kReplyEmail = 87;

struct CommandName {
  const char* name;
  unsigned command;
};

inline constexpr CommandName kCommandNames[] = {
    {"open-menu", kOpenMenu}, {"fetch", kFetchFeed}, {"query-chk", kAskChk},     {"query-mid", kAskMid},
    {"login", kLogin},        {"query-sid", kAskSid}, {"query-email", kAskEmail},
};

}  // namespace ipc
