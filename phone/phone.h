// The phone: a list of parts, composed floor by floor. Each floor stands on
// the ones below it (tests/phone_rooms_test.cpp holds them to it).
//  - phone/lib/       device libraries on their own: text, drives and files
//                     (drives, files), sockets, drawing, settings files, secrets
//  - phone/machine/   guest memory and its heap, the CPU with its runaway
//                     watchdog, the failure points (injector)
//  - phone/firmware/  the call path and the tasks' queues (dispatcher), the
//                     clock with its timers and the run loop, the state
//                     machines, the program table and its loader, the checks,
//                     the event log, texts in guest memory
//  - phone/devices/   screen and windows (gui), sound and vibration (media),
//                     the data connection
//  - phone/services/  the service table over all of them; phone/apps/ the
//                     phone's own programs; phone/gdb/ the debugger's view
//
// One host thread runs both tasks. Time is a tick counter that moves only
// when nothing is runnable; tests move it with run_for and run_until.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phone/machine/cpu.h"
#include "phone/machine/fault_injector.h"
#include "phone/machine/guest_memory.h"
#include "phone/machine/heap.h"
#include "phone/firmware/checks/checked_run.h"
#include "phone/firmware/clock/clock.h"
#include "phone/firmware/clock/run_loop.h"
#include "phone/firmware/dispatch.h"
#include "phone/firmware/event_log.h"
#include "phone/firmware/event_source.h"
#include "phone/firmware/local_peer.h"
#include "phone/firmware/program_table/program_table.h"
#include "phone/firmware/state_machines.h"
#include "phone/firmware/wide_text.h"
#include "platform/phone_constants.h"
#include "platform/records.h"

namespace phone {

namespace vfs {
class Drives;
class FileTable;
}
// The devices and the phone's own programs, built after the firmware.
class Gui;
class Media;
class DataConnection;
class SettingsEditor;
class Browser;
class IpcReceiver;

class Phone {
 public:
  explicit Phone(std::filesystem::path root);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // ---- programs checked as they run (the checks', for short)
  CheckedRun& checks() { return checks_; }
  void set_heap_check(bool on) { checks_.set_heap_check(on); }
  bool heap_check() const { return heap_.checking(); }
  std::string call_fault_text(const CallOutcome& out, std::string_view what) {
    return checks_.call_fault_text(out, what);
  }
  void report_leak_sites(const Program& p) { checks_.report_leak_sites(p); }
  // Failure points the memory and file services consult (the fault runs).
  FaultInjector& injector() { return injector_; }

  // ---- the parts
  GuestMemory& memory() { return mem_; }
  Heap& heap() { return heap_; }
  Cpu& cpu() { return cpu_; }
  EventLog& log() { return log_; }
  Clock& clock() { return clock_; }
  TimerQueue& timers() { return clock_.timers(); }
  Dispatcher& dispatcher() { return dispatch_; }
  MachineTable& machines() { return machines_; }
  ProgramTable& programs() { return programs_; }
  GuestTexts& texts() { return texts_; }
  vfs::Drives& drives() { return *drives_; }
  vfs::FileTable& files() { return *files_; }
  Gui& gui() { return *gui_; }
  Media& media() { return *media_; }
  DataConnection& data_connection() { return *data_connection_; }
  SettingsEditor& settings_editor() { return *settings_editor_; }
  Browser& browser() { return *browser_; }
  IpcReceiver& ipc_receiver() { return *ipc_receiver_; }

  // ---- programs
  using StartResult = ProgramTable::StartResult;
  StartResult start_program(std::string_view guest_path) { return programs_.start(guest_path); }
  StartResult load_program(std::string_view guest_path) { return programs_.load(guest_path); }

  // ---- time (the run loop's, for short: phone/firmware/clock/run_loop.h)
  std::uint64_t now() const { return clock_.now(); }
  RunLoop& run_loop() { return run_loop_; }
  void run_for(std::uint64_t ticks) { run_loop_.run_for(ticks); }
  bool run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
    return run_loop_.run_until(done, max_ticks);
  }
  void settle() { run_loop_.settle(); }
  void set_realtime(bool on) { clock_.set_paced(on); }
  static constexpr std::chrono::milliseconds kDefaultPatience = RunLoop::kDefaultPatience;
  void set_patience(std::chrono::milliseconds wall) { run_loop_.set_patience(wall); }
  std::chrono::milliseconds patience() const { return run_loop_.patience(); }
  void set_local_peer(LocalPeer* peer) { run_loop_.set_local_peer(peer); }
  void add_event_source(EventSource* source) { run_loop_.add_event_source(source); }
  void add_time_hook(std::function<void(std::uint64_t)> hook) { run_loop_.add_time_hook(std::move(hook)); }
  void add_tick_end_hook(std::function<void(std::uint64_t)> hook) { run_loop_.add_tick_end_hook(std::move(hook)); }

  // ---- messages and calls (the dispatcher's, for short)
  void post_message(std::int16_t code, std::uint32_t submess = 0, std::uint32_t data0 = 0, std::uint32_t data1 = 0);
  void press_key(int key) { post_message(kMsgKeyPress, static_cast<std::uint32_t>(key)); }
  int current_owner() const { return dispatch_.current_owner(); }
  std::optional<std::uint32_t> call(std::uint32_t fn, std::initializer_list<std::uint32_t> args,
                                    std::string_view what, Task task = Task::kUi) {
    return dispatch_.call(fn, args, what, task);
  }
  std::optional<std::uint32_t> call_symbol(Program& p, const std::string& symbol,
                                           std::initializer_list<std::uint32_t> args);

  // ---- faults and descriptions (the checks')
  void fault(std::string what) { checks_.fault(std::move(what)); }
  void fault_at(std::string what, std::uint32_t pc, int owner) { checks_.fault_at(std::move(what), pc, owner); }
  void fault_at(std::string what, std::uint32_t pc, int owner, std::string_view access, std::uint32_t address) {
    checks_.fault_at(std::move(what), pc, owner, access, address);
  }
  std::string describe_address(std::uint32_t addr) { return checks_.describe_address(addr); }
  std::uint32_t stub_address(std::uint32_t service) const { return Dispatcher::stub_address(service); }

  // Opens a file with the handler registered for its extension (lower
  // case, with the dot: ".url"), as ExecuteFile does.
  using FileHandler = std::function<bool(Phone&, const std::string& guest_path)>;
  void register_file_handler(std::string extension, FileHandler handler);
  bool execute_file(const std::string& guest_path);

 private:
  std::filesystem::path root_;
  // The machine.
  GuestMemory mem_;
  Heap heap_;
  FaultInjector injector_{heap_};
  Cpu cpu_;
  // The firmware.
  EventLog log_;
  Clock clock_;
  Dispatcher dispatch_;
  RunLoop run_loop_{clock_, dispatch_};
  MachineTable machines_;
  ProgramTable programs_;
  CheckedRun checks_{cpu_, heap_, clock_, dispatch_, programs_, log_};
  GuestTexts texts_;
  // The drives and their files (phone/lib/vfs).
  std::unique_ptr<vfs::Drives> drives_;
  std::unique_ptr<vfs::FileTable> files_;
  // The devices, then the phone's own programs. Constructed in this order
  // at boot; each may register hooks, handlers and machines of its own.
  std::unique_ptr<Gui> gui_;
  std::unique_ptr<Media> media_;
  std::unique_ptr<DataConnection> data_connection_;
  std::unique_ptr<SettingsEditor> settings_editor_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<IpcReceiver> ipc_receiver_;

  std::map<std::string, FileHandler> file_handlers_;
};

}  // namespace phone
