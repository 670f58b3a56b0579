// One phone per fuzz process running the checked agent with the heap
// checker on, its service routed to an AnswerServer. Built once; each input
// then runs in a snapshot of it (see snapshot.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/answer_server.h"
#include "phone/phone.h"
#include "platform/ticks.h"

namespace fuzz {

enum class Stage {
  kBooted,    // images, assets and the account's settings installed; the agent not started
  kLoggedIn,  // the agent started, logged in, and between two polls
};

class AgentHarness {
 public:
  explicit AgentHarness(Stage stage);
  ~AgentHarness();

  static constexpr const char* kDrive4Settings = "4:\\ZBin\\etc\\Quillmora.bcfg";
  static constexpr const char* kDrive0Settings = "0:\\ZBin\\etc\\Quillmora.bcfg";
  static constexpr std::uint64_t kMinute = ticks::kPerMinute;

  phone::Phone& phone() { return *phone_; }
  AnswerServer& server() { return *server_; }
  phone::Program* agent() { return agent_; }

  // The agent's default settings with the answer server's account.
  std::vector<std::uint8_t> account_settings() const;
  bool start_agent();
  bool logged_in();
  // True when the agent sends a request within `ticks`.
  bool requests_within(std::uint64_t ticks);
  // Closes the agent's daemon and lets the phone take the image back.
  void close_agent();
  // Every fault the phone reported, one a line; empty when none.
  std::string faults() const;
  // A standing answer file of fuzz/answers/.
  static std::string answer(const std::string& name);

 private:
  phone::Machine* daemon();
  std::filesystem::path root_;
  std::unique_ptr<phone::Phone> phone_;
  std::unique_ptr<AnswerServer> server_;
  phone::Program* agent_ = nullptr;
};

// The process's harness, made at the first call.
AgentHarness& harness(Stage stage);

}  // namespace fuzz
