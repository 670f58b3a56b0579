// The phone: guest memory, the CPU, the service dispatch, the two tasks,
// the clock with its timers, the state machines and the loaded programs.
//
// One host thread runs both tasks. Time is a tick counter that moves only
// when nothing is runnable: it jumps to the next timer expiry, or waits,
// bounded, for a real socket. Tests move it with run_for and run_until.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phone/cpu.h"
#include "phone/elf_image.h"
#include "phone/event_log.h"
#include "phone/guest_memory.h"
#include "phone/heap.h"
#include "phone/state_machines.h"
#include "phone/timers.h"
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

enum class Task { kUi, kWorker };

inline constexpr std::uint64_t kTicksPerMinute = 13000;
// Whole seconds to ticks, rounded down: 1 s = 1300/6 ticks.
constexpr std::uint64_t seconds_to_ticks(std::uint64_t s) { return s * 1300 / 6; }

struct Program {
  int id = 0;
  std::string name;        // file name without extension, "qmagent"
  std::string guest_path;  // where it was loaded from
  std::uint32_t base = 0;
  std::uint32_t size = 0;  // bytes of the image
  std::uint32_t span = 0;  // bytes reserved, whole pages
  std::uint32_t entry = 0;
  std::uint32_t text_size = 0, data_size = 0, bss_size = 0;
  SymbolTable symbols;
  bool live = true;
  bool release_pending = false;

  bool contains(std::uint32_t addr) const { return addr >= base && addr < base + size; }
  std::optional<std::uint32_t> address_of(const std::string& symbol) const {
    auto off = symbols.find(symbol);
    if (!off) return std::nullopt;
    return base + *off;
  }
};

class Phone {
 public:
  explicit Phone(std::filesystem::path root);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // ---- programs
  struct StartResult {
    Program* program = nullptr;
    std::string error;
  };
  // Loads an image from a drive path such as 0:\ZBin\qmagent.elf, calls its
  // main in the UI task and runs what main queued in the worker task.
  StartResult start_program(std::string_view guest_path);
  // The image, loaded but main not called (for tests of the loader).
  StartResult load_program(std::string_view guest_path);
  Program* find_program(std::string_view name);  // the newest of that name
  Program* program_by_id(int id);
  Program* program_at(std::uint32_t addr);  // live image holding addr
  const std::vector<std::unique_ptr<Program>>& programs() const { return programs_; }

  // ---- time
  std::uint64_t now() const { return now_; }
  void run_for(std::uint64_t ticks);
  // Runs until done() holds or max_ticks have passed; returns done().
  bool run_until(const std::function<bool()>& done, std::uint64_t max_ticks);
  // Runs all that is runnable without moving time.
  void settle();
  void set_realtime(bool on) { realtime_ = on; }
  // How long the clock waits, in real time, for a socket before it moves on.
  void set_network_wait(std::chrono::milliseconds ms) { network_wait_ = ms; }
  // Observers of the clock, called each time it has moved on (between
  // steps, when no program code runs), with the new tick.
  void add_time_hook(std::function<void(std::uint64_t)> hook) { time_hooks_.push_back(std::move(hook)); }

  // ---- tasks and messages
  void post_message(std::int16_t code, std::uint32_t submess = 0, std::uint32_t data0 = 0, std::uint32_t data1 = 0);
  void press_key(int key) { post_message(kMsgKeyPress, static_cast<std::uint32_t>(key)); }
  void queue_worker(std::uint32_t fn, std::uint32_t arg0, std::uint32_t arg1, int owner);
  // Host work for the worker task, run in order with the program's calls.
  void queue_worker_host(std::function<void()> fn);
  std::size_t pending_messages() const { return ui_queue_.size(); }
  Task current_task() const { return task_; }
  // The program on whose behalf the phone is working now (kPhoneOwner when none).
  int current_owner() const;
  // Observers of every UI message, run before the state machines see it
  // (the window system takes its key presses here).
  void add_message_hook(std::function<void(const Message&, std::uint32_t msg_addr)> hook);
  std::uint32_t message_record() const { return msg_record_; }
  // Sources of outside events (sockets): poll(wait) posts what happened and
  // says whether anything did; busy() says whether the clock should wait
  // for it, bounded in real time, before it jumps ahead.
  void add_poller(std::function<bool(std::chrono::milliseconds)> poll, std::function<bool()> busy);

  // ---- calling program code
  // Runs program code at fn in the current task (or in `task` when no code
  // runs). Code of a released image never runs: that is a reported fault.
  std::optional<std::uint32_t> call(std::uint32_t fn, std::initializer_list<std::uint32_t> args,
                                    std::string_view what, Task task = Task::kUi);
  std::optional<std::uint32_t> call_symbol(Program& p, const std::string& symbol,
                                           std::initializer_list<std::uint32_t> args);

  // ---- faults and descriptions
  // A fault of the program being served, at the current instruction.
  void fault(std::string what);
  void fault_at(std::string what, std::uint32_t pc, int owner);
  std::string describe_address(std::uint32_t addr);
  void unimplemented(const char* service);

  // ---- counting, off unless asked for: guest instructions and service
  // calls per program, between two marks (reset_counts, then read)
  struct Counts {
    std::uint64_t instructions = 0;
    std::uint64_t service_calls = 0;
  };
  void set_counting(bool on);
  bool counting() const { return counting_; }
  Counts counts(int program_id) const;
  void reset_counts() { counts_.clear(); }

  // ---- subsystems
  GuestMemory& memory() { return mem_; }
  Heap& heap() { return heap_; }
  Cpu& cpu() { return cpu_; }
  EventLog& log() { return log_; }
  TimerQueue& timers() { return timers_; }
  MachineTable& machines() { return machines_; }
  vfs::Drives& drives() { return *drives_; }
  vfs::FileTable& files() { return *files_; }
  Gui& gui() { return *gui_; }
  Media& media() { return *media_; }
  Network& network() { return *network_; }
  SettingsEditor& settings_editor() { return *settings_editor_; }
  Browser& browser() { return *browser_; }
  IpcReceiver& ipc_receiver() { return *ipc_receiver_; }

  std::uint32_t stub_address(std::uint32_t service) const;
  int sched_lock_depth() const { return sched_lock_; }
  void sched_lock() { ++sched_lock_; }
  bool sched_unlock();

  // Opens a file with the handler registered for its extension (lower
  // case, with the dot: ".url"), as ExecuteFile does.
  using FileHandler = std::function<bool(Phone&, const std::string& guest_path)>;
  void register_file_handler(std::string extension, FileHandler handler);
  bool execute_file(const std::string& guest_path);

  // Guest-memory helpers for the services and the phone's own programs.
  std::uint32_t alloc_wide(std::uint32_t capacity, int owner);
  void write_wide(std::uint32_t header, std::u16string_view text);
  std::u16string read_wide(std::uint32_t header);
  std::uint32_t alloc_text(std::string_view text, int owner);

  // Other parts of the phone take back what a program held (files,
  // sockets, windows) when it unloads, reporting what it left behind.
  void add_unload_hook(std::function<void(Program&)> hook);
  // Guest path (0:\ZBin\x.elf) to a host file, through the drives.
  std::optional<std::filesystem::path> resolve_path(std::string_view guest_path);
  void set_path_resolver(std::function<std::optional<std::filesystem::path>(std::string_view)> r) {
    path_resolver_ = std::move(r);
  }

  // Runs a program's image release once the code that asked for it has
  // returned (MemFree of the image's first byte).
  void request_release(Program& p);

 private:
  friend class MachineTable;
  struct WorkerCall {
    std::uint32_t fn, arg0, arg1;
    int owner;
    std::function<void()> host;
  };
  struct Frame {
    int owner;
    const char* service;
    std::uint64_t start = 0;     // instruction count when the frame began
    std::uint64_t children = 0;  // instructions of calls nested in it
  };

  void dispatch(std::uint32_t number);
  bool step(std::uint64_t limit);
  void deliver(const Message& m);
  void drain_worker();
  void fire_timer(const TimerQueue::Armed& t);
  void finish_releases();
  void unload(Program& p);
  void advance_to(std::uint64_t tick);
  std::uint32_t reserve_image_span(std::uint32_t bytes);

  std::filesystem::path root_;
  GuestMemory mem_;
  Heap heap_;
  Cpu cpu_;
  EventLog log_;
  TimerQueue timers_;
  MachineTable machines_;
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

  std::vector<std::unique_ptr<Program>> programs_;
  struct QueuedMessage {
    Message msg;
    int sender;  // the program that posted it, kPhoneOwner for the phone
  };
  std::deque<QueuedMessage> ui_queue_;
  std::deque<WorkerCall> worker_queue_;
  std::vector<std::function<void(const Message&, std::uint32_t)>> message_hooks_;
  std::map<std::string, FileHandler> file_handlers_;
  std::vector<std::function<bool(std::chrono::milliseconds)>> pollers_;
  std::vector<std::function<bool()>> busy_checks_;
  std::vector<std::function<void(Program&)>> unload_hooks_;
  std::vector<std::function<void(std::uint64_t)>> time_hooks_;
  std::function<std::optional<std::filesystem::path>(std::string_view)> path_resolver_;
  std::vector<Frame> frames_;
  std::uint64_t now_ = 0;
  Task task_ = Task::kUi;
  int sched_lock_ = 0;
  int next_program_id_ = 1;
  std::uint32_t image_next_ = layout::kImageBase;
  std::uint32_t msg_record_ = 0;
  bool realtime_ = false;
  bool counting_ = false;
  int delivering_ = 0;
  std::map<int, Counts> counts_;
  std::chrono::steady_clock::time_point realtime_origin_;
  std::uint64_t realtime_origin_tick_ = 0;
  std::chrono::milliseconds network_wait_{200};
};

}  // namespace phone
