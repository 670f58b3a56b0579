// The guest heap behind MemAlloc. Every block carries guard bytes on both
// sides, checked when it is freed and when its program unloads, and the id
// of the program it belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "phone/guest_memory.h"

namespace phone {

inline constexpr int kPhoneOwner = 0;

class Heap {
 public:
  enum class FreeResult { kOk, kUnknown, kDoubleFree, kGuardDamaged };

  struct Block {
    std::uint32_t addr;
    std::uint32_t size;
    int owner;
  };

  Heap(GuestMemory& mem, std::uint32_t base, std::uint32_t end);

  // 0 when the heap is exhausted (or a test asked for a failure).
  std::uint32_t alloc(std::uint32_t size, int owner);
  FreeResult free(std::uint32_t addr, Block* freed = nullptr);

  bool is_block(std::uint32_t addr) const { return live_.count(addr) != 0; }
  const Block* find(std::uint32_t addr) const;
  std::vector<Block> blocks_of(int owner) const;
  std::size_t live_blocks(int owner) const;
  std::uint64_t live_bytes(int owner) const;
  std::uint64_t allocations(int owner) const;
  // Blocks of the owner whose guard bytes were overwritten.
  std::vector<Block> damaged_blocks(int owner) const;
  void change_owner(std::uint32_t addr, int owner);

  // Makes the n-th next allocation fail (1 = the next one); 0 turns it off.
  void fail_nth_alloc(int n) { fail_countdown_ = n; }

  static constexpr std::uint32_t kGuard = 16;
  static constexpr std::uint8_t kGuardByte = 0xFD;

 private:
  bool guards_intact(const Block& b) const;

  GuestMemory& mem_;
  std::map<std::uint32_t, std::uint32_t> free_;  // start -> length, whole spans with guards
  std::map<std::uint32_t, Block> live_;           // payload address -> block
  std::set<std::uint32_t> freed_;                 // payloads freed and not handed out since
  std::map<int, std::uint64_t> allocations_;
  int fail_countdown_ = 0;
};

}  // namespace phone
