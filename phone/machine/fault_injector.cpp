/*
 * Counts program allocations and file operations, and makes the one whose number matches the plan
 * fail. The heap asks through a hook, while a file service holds the object from file_operation()
 * around its work. The two plans count separately but share injected_, so setting either one
 * clears it.
 */
#include "phone/machine/fault_injector.h"

#include "phone/machine/heap.h"
#include "phone/lib/vfs/drives.h"

namespace phone {

FaultInjector::FaultInjector(Heap& heap) {
  // The phone's own allocations pass before take_allocation() runs, so they don't shift the count.
  // The hook holds this, so the injector must outlive its use.
  heap.set_fail_hook([this](int owner) { return owner != kPhoneOwner && take_allocation(); });
}

void FaultInjector::fail_allocation(std::uint64_t n) {
  alloc_target_ = n;
  allocations_ = 0;
  injected_ = false;
}

void FaultInjector::fail_file_operation(std::uint64_t n, DriveFault fault) {
  file_target_ = n;
  file_fault_ = fault;
  file_ops_ = 0;
  injected_ = false;
}

bool FaultInjector::take_allocation() {
  ++allocations_;
  // Equality makes a plan fire once: with target 3, calls 1, 2 and 4 pass.
  if (alloc_target_ == 0 || allocations_ != alloc_target_) return false;
  injected_ = true;
  return true;
}

FaultInjector::FileOperation FaultInjector::file_operation(vfs::Drives& drives) {
  ++file_ops_;
  if (file_target_ == 0 || file_ops_ != file_target_) return FileOperation(nullptr, file_fault_);
  injected_ = true;
  return FileOperation(&drives, file_fault_);
}

FaultInjector::FileOperation::FileOperation(vfs::Drives* drives, DriveFault fault) : drives_(drives) {
  if (!drives_) return;
  for (int d = 0; d < kDrives; ++d) {
    if (!drives_->known(d)) continue;
    vfs::DriveState s = drives_->state(d);
    saved_[d] = s;
    if (fault == DriveFault::kMissing) s.present = false;
    if (fault == DriveFault::kReadOnly) s.read_only = true;
    if (fault == DriveFault::kFull) {
      s.full = true;
      s.budget.reset();
    }
    drives_->set_state(d, s);
  }
}

FaultInjector::FileOperation::~FileOperation() {
  if (!drives_) return;
  for (int d = 0; d < kDrives; ++d)
    if (saved_[d]) drives_->set_state(d, *saved_[d]);
}

}  // namespace phone
