// A gdb remote-serial-protocol server for the phone's CPU, on a loopback
// socket. It serves one debugger at a time, synchronously, in the phone's
// own thread: while the debugger holds the target halted, nothing of the
// phone runs, so virtual time stands still and a session stays
// deterministic.
//
// The target is reported as one thread: both tasks run on the one CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "phone/gdb/debug_target.h"
#include "phone/gdb/rsp_codec.h"

namespace phone::gdb {

enum class Resume { kContinue, kStep, kDetach, kKill };

class GdbStub {
 public:
  // Listens on HOST:PORT (loopback only; port 0 picks a free one).
  static std::variant<std::unique_ptr<GdbStub>, std::string> listen(const std::string& host, std::uint16_t port);
  ~GdbStub();
  GdbStub(const GdbStub&) = delete;
  GdbStub& operator=(const GdbStub&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  void set_target(DebugTarget* target) { target_ = target; }

  // Blocks until a debugger connects.
  bool accept_client();
  // Takes a debugger that is waiting to connect, without blocking.
  bool accept_waiting();
  bool attached() const { return client_ >= 0; }
  // The debugger's connection, and whether it asked for no acknowledgements.
  int connection() const { return client_; }
  bool no_ack() const { return no_ack_; }
  // In another copy of the run: takes over the debugger's connection, where
  // the debugger awaits a stop reply.
  void take_over(int connection, bool no_ack);
  // In a copy of the run that must not touch the debugger's connection:
  // lets go of this process's own reference to it, without a word.
  void forget_client();

  // Reports a stop and serves the debugger until it lets the target go on.
  // Without a debugger (it went away), the target goes on.
  Resume stopped(const StopReason& why);
  // While the target runs: whether the debugger asked for a halt (Ctrl-C).
  // Reads without blocking.
  bool interrupt_requested();
  // The run ended: tells the debugger and lets it go.
  void exited(int code);

  // One packet's answer, without the socket, for tests of the protocol.
  // nullopt while the packet lets the target go on.
  struct Answer {
    std::string reply;                  // the payload to send back
    std::optional<Resume> resume;       // set when the target goes on
  };
  Answer answer(std::string_view packet);

 private:
  GdbStub() = default;
  void send_packet(std::string_view payload);
  void send_raw(std::string_view bytes);
  bool read_some(bool block);
  void take_client(int fd);
  void drop_client();
  std::string stop_reply() const;
  std::string query(std::string_view packet);
  std::string xfer(std::string_view object, std::string_view annex, std::string_view range);
  Answer resume_packet(std::string_view packet);
  Answer reverse(bool step);
  std::string set_point(std::string_view packet, bool on);

  int listener_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::string host_;
  DebugTarget* target_ = nullptr;
  RspDecoder decoder_;
  std::vector<RspInput> pending_;
  bool no_ack_ = false;
  bool interrupt_ = false;
  bool running_ = false;  // the debugger let the target go on and awaits a stop
  StopReason last_stop_{kSigTrap, {}};
};

}  // namespace phone::gdb
