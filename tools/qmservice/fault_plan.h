#pragma once

#include <mutex>

#include "tools/qmservice/fault.h"

namespace qmservice {

// The fault in force and how many more times it applies. Each use is taken
// by the place where the fault acts, so concurrent connections share one
// count.
class FaultPlan {
 public:
  // count < 0: until replaced; count == 0 clears the fault.
  void set(Fault fault, int count);
  Fault current() const;

  // Takes one use if `kind` is in force.
  bool take(Fault kind);
  // Takes one use if a per-connection fault (ResetMidAnswer, Stall,
  // Dribble) is in force and names it; None otherwise.
  Fault take_connection_fault();

 private:
  bool take_locked();

  mutable std::mutex mutex_;
  Fault fault_ = Fault::None;
  int remaining_ = -1;
};

}  // namespace qmservice
