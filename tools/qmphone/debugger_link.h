// qmphone --gdb: a gdb stub on a loopback port, attached to the phone's CPU.
// The run waits for the debugger before the first instruction of the first
// program, and tells it when the run ends. The debugger finds every image's
// symbols in the files the runner installed them from, and the phone's own
// frame in a small object file the link writes for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace phone {
class Phone;
namespace gdb {
class GdbStub;
class CpuDebugger;
}  // namespace gdb
}  // namespace phone

namespace qmphone {

struct ProgramFile;
class Session;

struct DebugEndpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};
// "PORT", "HOST:PORT" or "[::1]:PORT"; the reason when it is none of them.
std::variant<DebugEndpoint, std::string> parse_debug_endpoint(std::string_view text);
// The same, and the host loopback (127.0.0.0/8, localhost or ::1): the
// reason when the stub could not listen there, before anything is set up.
std::optional<std::string> check_debug_endpoint(std::string_view text);

class DebuggerLink {
 public:
  // Listens and says where; the reason when it cannot.
  static std::variant<std::unique_ptr<DebuggerLink>, std::string> open(phone::Phone& phone,
                                                                       const DebugEndpoint& at,
                                                                       const std::vector<ProgramFile>& programs,
                                                                       std::ostream& out);
  ~DebuggerLink();

  // Between the runner's steps: takes a Ctrl-C.
  void between_steps();
  // The debugger ended the run (k).
  bool killed() const;
  void run_ended(int exit_code);
  // The run it debugs, for going back (session.h): its position, its
  // phone's side of rewinding. Set once the link is open.
  void set_session(Session* session) { session_ = session; }

 private:
  DebuggerLink() = default;
  phone::Phone* phone_ = nullptr;
  Session* session_ = nullptr;
  std::filesystem::path folder_;  // the phone's frame file, for this run only
  std::unique_ptr<phone::gdb::GdbStub> stub_;
  std::unique_ptr<phone::gdb::CpuDebugger> debugger_;
};

}  // namespace qmphone
