// A program of the phone registered as "Quillmora agent", the name the
// agent sends its query replies to. It takes every UI message as a state
// machine, copies the value of each reply addressed to it while the message
// is delivered (the value lives in the replier's buffers, which change),
// and lets tests and the runner send requests to the agent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc_commands.h"

namespace phone {

class Phone;

class IpcReceiver {
 public:
  static constexpr std::string_view kName = QM_IPC_REPLY_NAME;
  // Longest value copied from a reply; longer texts are not values.
  static constexpr std::uint32_t kMaxValue = 4096;

  struct Reply {
    std::uint64_t tick;
    std::int32_t code;  // the reply's sub-message (ipc::kReply*)
    std::string text;   // the value, Windows-1251, as it was at delivery
  };

  explicit IpcReceiver(Phone& phone);
  ~IpcReceiver();
  IpcReceiver(const IpcReceiver&) = delete;
  IpcReceiver& operator=(const IpcReceiver&) = delete;

  const std::vector<Reply>& replies() const;
  void clear_replies();

  // Posts message 1010 with sub-message `command` and a request record
  // naming `receiver` and `sender` (Windows-1251). The record and both names
  // live in the phone's heap until the message has been delivered, then they
  // are freed. The record's address, 0 when the heap could not hold it.
  std::uint32_t send_request(std::int32_t command, std::string_view receiver = QM_IPC_AGENT_NAME,
                             std::string_view sender = kName);
  // Requests posted and not yet delivered.
  std::size_t pending_requests() const;
  int machine_id() const { return machine_id_; }

  struct State;  // shared with the state machine and the worker calls

 private:
  Phone& phone_;
  std::shared_ptr<State> state_;
  int machine_id_ = 0;
};

}  // namespace phone
