// Failure points for the fault runs: the phone's memory and file services
// consult this object, which counts their operations and makes a chosen one
// fail: the n-th allocation for a program, or the n-th file operation with
// a drive fault (missing, read-only, full) for that one operation.
#pragma once

#include <cstdint>
#include <optional>

#include "phone/lib/vfs/drive_state.h"

namespace phone {

class Heap;
namespace vfs {
class Drives;
}

class FaultInjector {
 public:
  enum class DriveFault { kMissing, kReadOnly, kFull };

  // Consults Heap::alloc for every allocation a program owns.
  explicit FaultInjector(Heap& heap);

  // 0 turns a plan off; counts restart with each plan.
  void fail_allocation(std::uint64_t n);
  void fail_file_operation(std::uint64_t n, DriveFault fault);
  std::uint64_t allocations() const { return allocations_; }
  std::uint64_t file_operations() const { return file_ops_; }
  bool injected() const { return injected_; }

  // Held for one file operation: while it lives, the planned operation
  // sees every drive in the fault's state; the states come back after.
  class FileOperation {
   public:
    ~FileOperation();
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

   private:
    friend class FaultInjector;
    FileOperation(vfs::Drives* drives, DriveFault fault);
    static constexpr int kDrives = 10;
    vfs::Drives* drives_;
    std::optional<vfs::DriveState> saved_[kDrives];
  };
  [[nodiscard]] FileOperation file_operation(vfs::Drives& drives);

 private:
  bool take_allocation();

  std::uint64_t alloc_target_ = 0, allocations_ = 0;
  std::uint64_t file_target_ = 0, file_ops_ = 0;
  DriveFault file_fault_ = DriveFault::kMissing;
  bool injected_ = false;
};

}  // namespace phone
