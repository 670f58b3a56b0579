// The phone: a list of parts, composed. Guest memory and its heap, the CPU,
// the call path and task queues (dispatch), the clock with its timers, the
// state machines, the program table, and the devices (drives and files,
// screen and windows, sound, data connection, the phone's own programs).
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

#include "phone/clock/clock.h"
#include "phone/cpu.h"
#include "phone/dispatch.h"
#include "phone/event_log.h"
#include "phone/event_source.h"
#include "phone/guest_memory.h"
#include "phone/fault_injector.h"
#include "phone/heap.h"
#include "phone/local_peer.h"
#include "phone/program_table/program_table.h"
#include "phone/state_machines.h"
#include "phone/wide_text.h"
#include "platform/phone_constants.h"
#include "platform/records.h"

namespace phone {

namespace vfs {
class Drives;
class FileTable;
}
class Gui;
class Media;
class Network;
class SettingsEditor;
class Browser;
class IpcReceiver;

// Service numbers from this one up are table entries: entry n + this base
// answers the address of service n.
inline constexpr std::uint32_t kTableEntryBase = 0x8000;
// Services below this number have a callable stub.
inline constexpr std::uint32_t kStubCount = 0x1000;

class Phone {
 public:
  explicit Phone(std::filesystem::path root);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // ---- programs checked as they run
  // The heap checker: red zones, a quarantine of freed blocks and leak
  // sites, with every program access to the heap checked by a memory hook.
  void set_heap_check(bool on);
  bool heap_check() const { return heap_.checking(); }
  // A call's fault as reported: an undefined-behaviour trap by its function.
  std::string call_fault_text(const CallOutcome& out, std::string_view what);
  // With the heap checker on, each block a program leaves is reported with
  // the call that allocated it.
  void report_leak_sites(const Program& p);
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
  Network& network() { return *network_; }
  SettingsEditor& settings_editor() { return *settings_editor_; }
  Browser& browser() { return *browser_; }
  IpcReceiver& ipc_receiver() { return *ipc_receiver_; }

  // ---- programs
  using StartResult = ProgramTable::StartResult;
  StartResult start_program(std::string_view guest_path) { return programs_.start(guest_path); }
  StartResult load_program(std::string_view guest_path) { return programs_.load(guest_path); }

  // ---- time
  // Time moves only when nothing is runnable and no timer is due. Then:
  //  - it jumps to the next timer (or the run's limit) when nothing outside
  //    owes the phone bytes, or when what owes them is the local peer and
  //    the peer is settled (it sends nothing until it receives): a run with
  //    the local peer is a pure function of its inputs;
  //  - while a socket waits for anyone else, it follows the wall clock, one
  //    real millisecond a virtual millisecond, until bytes come or the
  //    patience has passed without any; then it may jump again;
  //  - with pacing on (set_realtime), every move follows the wall clock and
  //    the thread sleeps in one poll until the next event.
  std::uint64_t now() const { return clock_.now(); }
  void run_for(std::uint64_t ticks);
  // Runs until done() holds or max_ticks have passed; returns done().
  bool run_until(const std::function<bool()>& done, std::uint64_t max_ticks);
  // Runs all that is runnable without moving time.
  void settle();
  void set_realtime(bool on) { clock_.set_paced(on); }
  static constexpr std::chrono::milliseconds kDefaultPatience{2000};
  void set_patience(std::chrono::milliseconds wall) { patience_ = wall; }
  std::chrono::milliseconds patience() const { return patience_; }
  // The peer stepped in this thread, polled with the sources (not owned;
  // nullptr for none). Its pump runs whenever its descriptors are ready.
  void set_local_peer(LocalPeer* peer) { local_peer_ = peer; }
  void add_event_source(EventSource* source) { sources_.push_back(source); }
  // Observers of the clock, told the new tick once it has moved on, between
  // steps (no program code runs then).
  void add_time_hook(std::function<void(std::uint64_t)> hook) { time_hooks_.push_back(std::move(hook)); }
  // Observers of a tick's end, told the tick whose work is all done once
  // the clock has left it, before anything of the new tick (the time hooks
  // included) runs: what the screen shows then is that tick's picture.
  void add_tick_end_hook(std::function<void(std::uint64_t)> hook) { tick_end_hooks_.push_back(std::move(hook)); }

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

  // ---- faults and descriptions
  // A fault of the program being served, at the current instruction.
  void fault(std::string what);
  void fault_at(std::string what, std::uint32_t pc, int owner);
  // The same for a bad memory access: "read", "write" or "fetch" at address.
  void fault_at(std::string what, std::uint32_t pc, int owner, std::string_view access, std::uint32_t address);
  std::string describe_address(std::uint32_t addr);
  // The callable stub of a service, 0 when it has none.
  std::uint32_t stub_address(std::uint32_t service) const;

  // Opens a file with the handler registered for its extension (lower
  // case, with the dot: ".url"), as ExecuteFile does.
  using FileHandler = std::function<bool(Phone&, const std::string& guest_path)>;
  void register_file_handler(std::string extension, FileHandler handler);
  bool execute_file(const std::string& guest_path);

 private:
  void begin_run();
  bool step(std::uint64_t limit);
  std::optional<std::string> check_heap_access(std::uint32_t addr, int size, bool write);
  // One poll (without waiting) over the sources and the local peer; true
  // when any of them did something.
  bool take_outside_events();
  // Waits in one poll, at most until `until` on the wall clock.
  void wait_outside(Clock::WallClock::time_point until);
  bool jump_or_pace(std::uint64_t limit);
  void tell_time();

  std::filesystem::path root_;
  GuestMemory mem_;
  Heap heap_;
  FaultInjector injector_{heap_};
  Cpu cpu_;
  EventLog log_;
  Clock clock_;
  Dispatcher dispatch_;
  MachineTable machines_;
  ProgramTable programs_;
  GuestTexts texts_;
  std::unique_ptr<vfs::Drives> drives_;
  std::unique_ptr<vfs::FileTable> files_;
  // Constructed in this order at boot; each may register hooks, handlers
  // and machines of its own.
  std::unique_ptr<Gui> gui_;
  std::unique_ptr<Media> media_;
  std::unique_ptr<Network> network_;
  std::unique_ptr<SettingsEditor> settings_editor_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<IpcReceiver> ipc_receiver_;

  std::map<std::string, FileHandler> file_handlers_;
  std::vector<EventSource*> sources_;
  LocalPeer* local_peer_ = nullptr;
  std::vector<pollfd> pollfds_;
  std::vector<std::size_t> pollfd_ends_;  // where each source's descriptors end
  std::chrono::milliseconds patience_ = kDefaultPatience;
  // A wait for outside bytes in progress: since when, and whether patience ran out.
  bool waiting_outside_ = false;
  bool patience_spent_ = false;
  Clock::WallClock::time_point quiet_since_;
  std::vector<std::function<void(std::uint64_t)>> time_hooks_;
  std::vector<std::function<void(std::uint64_t)>> tick_end_hooks_;
  std::uint64_t told_tick_ = 0;
};

}  // namespace phone
