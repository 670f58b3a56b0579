// The call path between the phone and program code, and the two tasks'
// queues. A software interrupt comes here as a service number and goes to
// the service table (phone/services/service_table.h); the phone's calls into
// program code (main, handlers, timer callbacks, worker calls) go out from
// here to the CPU. Both directions keep one stack of frames, so a fault
// names the program and service being served and the counts split guest
// instructions between the programs.
//
// The UI task takes one message at a time and offers it to every state
// machine; the worker task runs its queue in order after each.
//
// Not here: when time moves (phone/clock), which image holds an address
// (phone/program_table).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"

namespace phone {

class Phone;

enum class Task { kUi, kWorker };

// Service numbers from this one up are table entries: entry n + this base
// answers the address of service n.
inline constexpr std::uint32_t kTableEntryBase = 0x8000;
// Services below this number have a callable stub.
inline constexpr std::uint32_t kStubCount = 0x1000;

class Dispatcher {
 public:
  explicit Dispatcher(Phone& phone);
  // Writes the services' stubs and allocates the message record programs read.
  void boot();
  // The callable stub of a service, 0 when it has none.
  static std::uint32_t stub_address(std::uint32_t service);

  // The CPU's software interrupt: runs service `number` for the code running.
  void service(std::uint32_t number);

  // Runs program code at fn in the current task (or in `task` when no code
  // runs). Code outside every live image never runs: that is a reported fault.
  std::optional<std::uint32_t> call(std::uint32_t fn, std::initializer_list<std::uint32_t> args,
                                    std::string_view what, Task task = Task::kUi);

  // ---- queues
  void post_message(const Message& m);
  void queue_worker(std::uint32_t fn, std::uint32_t arg0, std::uint32_t arg1, int owner);
  void queue_worker_host(std::function<void()> fn);
  void add_message_hook(std::function<void(const Message&, std::uint32_t msg_addr)> hook);
  // Called once every machine has had the message, before the worker runs.
  void add_message_done_hook(std::function<void()> hook);
  std::size_t pending_messages() const { return ui_queue_.size(); }
  // True while a message the program posted waits for the UI task.
  bool has_message_from(int program) const;
  // Runs what is runnable without moving time: the worker queue, else one
  // UI message and the worker calls it queued. False when nothing was.
  bool run_queued();
  void drain_worker();
  std::uint32_t message_record() const { return msg_record_; }

  // ---- who is being served
  Task current_task() const { return task_; }
  int current_owner() const;
  const char* current_service() const;  // innermost, nullptr outside any
  std::vector<std::string> services_in_progress() const;  // outermost first

  int sched_lock_depth() const { return sched_lock_; }
  void sched_lock() { ++sched_lock_; }
  bool sched_unlock();

  // ---- counting, off unless asked for
  struct Counts {
    std::uint64_t instructions = 0;
    std::uint64_t service_calls = 0;
  };
  void set_counting(bool on);
  bool counting() const { return counting_; }
  Counts counts(int program_id) const;
  void reset_counts() { counts_.clear(); }

 private:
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
  struct QueuedMessage {
    Message msg;
    int sender;  // the program that posted it, kPhoneOwner for the phone
  };

  void deliver(const Message& m);
  void answer_table_entry(std::uint32_t number);

  Phone& phone_;
  std::deque<QueuedMessage> ui_queue_;
  std::deque<WorkerCall> worker_queue_;
  std::vector<std::function<void(const Message&, std::uint32_t)>> message_hooks_;
  std::vector<std::function<void()>> message_done_hooks_;
  std::vector<Frame> frames_;
  std::map<int, Counts> counts_;
  std::uint32_t msg_record_ = 0;
  Task task_ = Task::kUi;
  int sched_lock_ = 0;
  int delivering_ = 0;
  bool counting_ = false;
};

}  // namespace phone
