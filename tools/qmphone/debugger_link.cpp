#include "tools/qmphone/debugger_link.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "phone/machine/cpu.h"
#include "phone/lib/sockets/route_table.h"
#include "phone/gdb/cpu_debugger.h"
#include "phone/gdb/gdb_stub.h"
#include "phone/gdb/phone_frame_elf.h"
#include "phone/machine/guest_memory.h"
#include "phone/phone.h"
#include "tools/qmphone/install.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmphone/rewind/phone_side.h"
#include "tools/qmphone/session.h"

namespace qmphone {

std::variant<DebugEndpoint, std::string> parse_debug_endpoint(std::string_view text) {
  DebugEndpoint e;
  std::string_view port = text;
  // The last colon separates the port, so "[::1]:1234" splits into "[::1]" and "1234". Without a
  // colon the endpoint keeps its default host.
  auto colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    // Brackets are removed before the empty test, so "[]:1234" is refused like ":1234".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::string("--gdb: expected [HOST:]PORT");
    e.host = std::string(host);
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The end test refuses trailing text such as "12x", and the range test comes before the cast,
  // which would turn 65536 into 0.
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535)
    return "--gdb: bad port '" + std::string(port) + "'";
  e.port = static_cast<std::uint16_t>(value);
  return e;
}

namespace {

// The first line of a state this link gives the run's side to carry.
constexpr std::string_view kStateMark = "debugger\n";

// The phone's frame for the debugger, in a folder of its own; empty when it
// cannot be written (backtraces then end with gdb's own complaint).
std::filesystem::path write_phone_frame(std::filesystem::path& folder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qmphone-gdb-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  folder = pattern;
  const auto file = folder / "phone.elf";
  std::ofstream(file, std::ios::binary) << phone::gdb::phone_frame_elf(phone::layout::kReturnTrap,
                                                                       phone::Cpu::kTrapInstruction);
  return std::filesystem::exists(file) ? file : std::filesystem::path{};
}

}  // namespace

// The debugger's side of a run that can go back: counts of instructions
// are its places; the rest of a position is where the run stands now (the
// run's side goes by the count alone).
class DebuggerLink::History final : public phone::gdb::RunHistory {
 public:
  explicit History(Session& session) : session_(session), side_(*session.phone_side()) {}

  std::optional<std::string> refusal() override { return side_.refusal(); }
  std::uint64_t start() override { return side_.start().retired; }
  Found search(std::uint64_t until, const std::string& session) override {
    auto r = session_.probe(at(until), std::string(kStateMark) + session);
    return {r.refused, r.report};
  }
  [[noreturn]] void report(const std::string& hit) override {
    side_.report(hit);
    std::abort();  // the side's report() ends the process
  }
  std::string go_back(std::uint64_t target, const std::string& session, int connection) override {
    return session_.go_back({rewind::RewindTarget::By::kRetired, at(target)}, std::string(kStateMark) + session,
                            {connection});
  }
  // The rewind line, the outputs on again, and this copy the run's phone.
  void arrived() override { session_.at_target(); }

 private:
  rewind::RunPosition at(std::uint64_t retired) const {
    rewind::RunPosition p = session_.position();
    p.retired = retired;
    return p;
  }

  Session& session_;
  rewind::PhoneSide& side_;
};

std::optional<std::string> check_debug_endpoint(std::string_view text) {
  auto at = parse_debug_endpoint(text);
  if (auto* why = std::get_if<std::string>(&at)) return *why;
  const auto& host = std::get<DebugEndpoint>(at).host;
  // Port 1 stands in for 0 (a free one) in the address check.
  if (host != "localhost" && !phone::sockets::loopback_endpoint(host, 1))
    return "--gdb: refusing '" + std::string(text) +
           "': only loopback addresses are allowed (127.0.0.0/8, localhost or ::1)";
  return std::nullopt;
}

std::variant<std::unique_ptr<DebuggerLink>, std::string> DebuggerLink::open(phone::Phone& phone,
                                                                            const DebugEndpoint& at,
                                                                            const std::vector<ProgramFile>& programs,
                                                                            std::ostream& out) {
  auto stub = phone::gdb::GdbStub::listen(at.host, at.port);
  if (auto* why = std::get_if<std::string>(&stub)) return "--gdb: " + *why;
  auto link = std::unique_ptr<DebuggerLink>(new DebuggerLink());
  link->phone_ = &phone;
  link->stub_ = std::move(std::get<std::unique_ptr<phone::gdb::GdbStub>>(stub));
  phone::gdb::ImageFiles files;
  files.phone_frame = write_phone_frame(link->folder_);
  for (const auto& p : programs) files.by_guest_path[std::string(kProgramFolder) + p.name + ".elf"] = p.from;
  link->debugger_ = std::make_unique<phone::gdb::CpuDebugger>(phone, *link->stub_, std::move(files));
  auto* debugger = link->debugger_.get();
  phone.cpu().set_fault_observer([debugger](std::uint32_t pc, int signal) { debugger->on_fault(pc, signal); });
  const bool v6 = at.host.find(':') != std::string::npos;
  const std::string shown = (v6 ? "[" + at.host + "]" : at.host) + ":" + std::to_string(link->stub_->port());
  out << "qmphone: gdb stub at " << shown << "; the run waits for it before the first instruction"
      << " (gdb-multiarch -ex 'target remote " << shown << "')" << std::endl;
  return link;
}

DebuggerLink::~DebuggerLink() {
  if (debugger_) debugger_->set_history(nullptr);
  if (phone_) phone_->cpu().set_fault_observer(nullptr);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void DebuggerLink::between_steps() { debugger_->between_steps(); }

bool DebuggerLink::killed() const { return debugger_->killed(); }

void DebuggerLink::run_ended(int exit_code) {
  debugger_->run_ending();
  stub_->exited(exit_code);
}

void DebuggerLink::set_session(Session* session) {
  session_ = session;
  debugger_->set_history(nullptr);
  history_.reset();
  if (!session || !session->phone_side()) return;
  history_ = std::make_unique<History>(*session);
  debugger_->set_history(history_.get());
  Session::RewindHooks hooks;
  hooks.resumed = [this](rewind::Resumed& r) {
    if (!is_debuggers(r) || resumed(r)) return;
    // A copy that cannot take the debugger's session over must not run on
    // as the run: the one that asked hears that it ended, and stays.
    std::fprintf(stderr, "qmphone: a copy of the run could not take over the debugger's session\n");
    ::_exit(1);
  };
  session->set_rewind_hooks(std::move(hooks));
}

bool DebuggerLink::is_debuggers(const rewind::Resumed& r) { return r.state.starts_with(kStateMark); }

bool DebuggerLink::resumed(rewind::Resumed& r) {
  if (!history_ || !is_debuggers(r)) return false;
  auto session = phone::gdb::DebugSession::parse(std::string_view(r.state).substr(kStateMark.size()));
  if (!session) return false;
  if (r.probe) {
    debugger_->resume_search(r.target.at.retired, *session);
    return true;
  }
  if (r.fds.empty()) return false;
  // The stub owns its own descriptor of the debugger's connection.
  const int connection = ::fcntl(r.fds.front().get(), F_DUPFD_CLOEXEC, 0);
  if (connection < 0) return false;
  debugger_->resume_at(r.target.at.retired, *session, connection);
  return true;
}

}  // namespace qmphone
