// Tasks, messages, state machines and timers.
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

std::int32_t SendMessage(Phone& phone, std::int32_t task, std::int32_t code, std::uint32_t submess, gptr<void> data0,
                         gptr<void> data1) {
  if (task != UiTask) return -1;  // only the UI task takes messages
  // The code keeps its low 16 bits as a signed value: 70000 is posted as 4464.
  phone.post_message(static_cast<std::int16_t>(code), submess, data0.addr, data1.addr);
  return 0;
}

std::int32_t CreateStateMachine(Phone& phone, gptr<const CsmDesc> desc, gptr<void> scratch, std::int32_t flag) {
  phone.memory().check(desc.addr, sizeof(CsmDesc), "state-machine descriptor");
  return phone.machines().create_program_machine(desc.addr, scratch.addr, flag, phone.current_owner());
}

gptr<CsmHead> FindStateMachine(Phone& phone, std::int32_t id) {
  Machine* m = phone.machines().find(id);
  // The program gets the guest address of the machine's record, or null when no machine has that
  // id.
  return m ? m->record : 0;
}

// Any task other than the UI one is reported as WorkerTask.
std::int32_t CurrentTaskId(Phone& phone) { return phone.dispatcher().current_task() == Task::kUi ? UiTask : WorkerTask; }

void SchedLock(Phone& phone) { phone.dispatcher().sched_lock(); }

void SchedUnlock(Phone& phone) {
  // An unlock with no lock to match is reported as a fault.
  if (!phone.dispatcher().sched_unlock()) phone.fault("scheduler unlocked without a lock");
}

std::int32_t RunInWorker(Phone& phone, GuestCode fn, std::uint32_t arg0, std::uint32_t arg1) {
  // Stores the current owner with the queued call. The 0 returned tells of the queueing, not of
  // what fn did.
  phone.dispatcher().queue_worker(fn.addr, arg0, arg1, phone.current_owner());
  return 0;
}

gptr<CsmRoot> RootStateMachines(Phone& phone) { return phone.machines().root_record(); }

void TimerStart(Phone& phone, gptr<Timer> timer, std::int32_t ticks, GuestCode callback) {
  // Checks the whole record before the timer starts. Its address also names the timer: TimerStop
  // takes nothing else, so a program must pass the same one.
  phone.memory().check(timer.addr, sizeof(Timer), "timer record");
  phone.clock().start_timer(timer.addr, ticks, callback.addr, phone.current_owner());
}

void TimerStop(Phone& phone, gptr<Timer> timer) { phone.timers().stop(timer.addr); }

}  // namespace phone::svc
