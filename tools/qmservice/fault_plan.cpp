/*
 * Holds one fault and its remaining uses under a mutex. The take methods check and count down
 * within one lock, so two connections cannot both get the last use.
 */
#include "tools/qmservice/fault_plan.h"

namespace qmservice {

void FaultPlan::set(Fault fault, int count) {
  std::lock_guard lock(mutex_);
  fault_ = count == 0 ? Fault::None : fault;
  remaining_ = count < 0 ? -1 : count;
}

Fault FaultPlan::current() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

bool FaultPlan::take(Fault kind) {
  std::lock_guard lock(mutex_);
  if (fault_ != kind || kind == Fault::None) return false;
  return take_locked();
}

Fault FaultPlan::take_connection_fault() {
  std::lock_guard lock(mutex_);
  const Fault fault = fault_;
  if (fault != Fault::ResetMidAnswer && fault != Fault::Stall && fault != Fault::Dribble) {
    return Fault::None;
  }
  take_locked();
  return fault;
}

bool FaultPlan::take_locked() {
  // A count of -1 is left alone, so the fault stays; a count of 2 reaches None at the second use.
  if (remaining_ > 0 && --remaining_ == 0) fault_ = Fault::None;
  return true;
}

}  // namespace qmservice
