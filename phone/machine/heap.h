// The guest heap behind MemAlloc. Every block carries guard bytes on both
// sides, checked when it is freed and when its program unloads, and the id
// of the program it belongs to.
//
// With checking on, the heap also knows, byte by byte, what program code
// may touch: only the payloads of live blocks. Guard bytes (red zones),
// free space and freed blocks are poisoned, and freed blocks wait in a
// quarantine before their space is handed out again, so a use after free
// meets poison rather than a newer block.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "phone/machine/guest_memory.h"

namespace phone {

inline constexpr int kPhoneOwner = 0;

class Heap {
 public:
  enum class FreeResult { kOk, kUnknown, kDoubleFree, kGuardDamaged };

  struct Block {
    std::uint32_t addr;
    std::uint32_t size;
    int owner;
    std::uint32_t site = 0;  // the allocating call's address, with checking on
    bool overrun_reported = false;  // the checker reported a write into its guards
  };

  // What a poisoned access met.
  struct Poisoned {
    enum class Kind { kRedZone, kFreed, kNoBlock } kind;
    Block block{};              // the nearest block (kRedZone) or the freed one (kFreed)
    std::uint32_t free_site = 0;  // where a freed block was freed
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
  // Blocks of the owner whose guard bytes were overwritten, but not those
  // the checker reported at the writing instruction already; their free
  // gives kOk for the same reason.
  std::vector<Block> damaged_blocks(int owner) const;
  // The checker reported a write of [addr, addr+size) into guard bytes.
  void note_overrun_reported(std::uint32_t addr, std::uint32_t size);
  void change_owner(std::uint32_t addr, int owner);

  // Checking: the shadow, the quarantine and the allocation sites.
  void set_checking(bool on);
  bool checking() const { return checking_; }
  void set_site_source(std::function<std::uint32_t()> site) { site_ = std::move(site); }
  // Whether [addr, addr+size) touches poisoned bytes, and what they are.
  bool poisoned(std::uint32_t addr, std::uint32_t size) const;
  Poisoned classify(std::uint32_t addr) const;
  std::size_t quarantined() const { return quarantine_.size(); }

  // Asked before each allocation, with its owner; true makes it fail.
  void set_fail_hook(std::function<bool(int owner)> hook) { fail_hook_ = std::move(hook); }

  // Makes the n-th next allocation fail (1 = the next one); 0 turns it off.
  void fail_nth_alloc(int n) { fail_countdown_ = n; }

  static constexpr std::uint32_t kGuard = 16;
  static constexpr std::uint8_t kGuardByte = 0xFD;

 private:
  bool guards_intact(const Block& b) const;
  std::uint32_t take_span(std::uint32_t need);
  void release_span(std::uint32_t start, std::uint32_t len);
  void poison(std::uint32_t addr, std::uint32_t len, bool on);
  void drain_quarantine(std::uint64_t keep_bytes);

  struct Quarantined {
    Block block;
    std::uint32_t free_site;
  };
  static constexpr std::uint64_t kQuarantineBytes = 1u << 20;

  GuestMemory& mem_;
  std::map<std::uint32_t, std::uint32_t> free_;  // start -> length, whole spans with guards
  std::map<std::uint32_t, Block> live_;           // payload address -> block
  std::set<std::uint32_t> freed_;                 // payloads freed and not handed out since
  std::map<int, std::uint64_t> allocations_;
  int fail_countdown_ = 0;
  std::uint32_t base_, end_;
  bool checking_ = false;
  std::vector<std::uint64_t> shadow_;  // a bit a byte, set when poisoned
  std::deque<Quarantined> quarantine_;
  std::uint64_t quarantine_bytes_ = 0;
  std::function<std::uint32_t()> site_;
  std::function<bool(int)> fail_hook_;
};

}  // namespace phone
