/*
 * A first-fit allocator for guest memory whose bookkeeping lives in host maps, so a program that
 * overruns a block damages guard bytes but not the lists. alloc() carves a span out of free_ and
 * enters its payload address in live_; free() moves the span back, merges it with its neighbours
 * and remembers the address in freed_. Block sizes are stored as requested, and each step derives
 * the full span again through span_of.
 */
#include "phone/heap.h"

namespace phone {

namespace {
// Rounds the payload up to 8 bytes and adds both guards: 10 bytes take 16 + 32 = 48. Every span is
// thus a multiple of 8, so payloads keep the alignment of the heap's base.
std::uint32_t span_of(std::uint32_t size) { return ((size + 7) & ~7u) + 2 * Heap::kGuard; }
}  // namespace

Heap::Heap(GuestMemory& mem, std::uint32_t base, std::uint32_t end) : mem_(mem) { free_[base] = end - base; }

std::uint32_t Heap::alloc(std::uint32_t size, int owner) {
  // With a countdown of 3, two requests pass and the third fails; the counter then rests at 0,
  // which means off.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return 0;
  // The limit also keeps the rounding in span_of from wrapping round to a tiny span.
  if (size > 0x00800000) return 0;
  std::uint32_t need = span_of(size);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    std::uint32_t start = it->first;
    std::uint32_t len = it->second;
    free_.erase(it);
    if (len > need) free_[start + need] = len - need;
    std::uint32_t payload = start + kGuard;
    mem_.fill(start, kGuardByte, kGuard);
    mem_.fill(payload, 0xCD, size);  // fresh blocks are not zero: programs must clear them
    // The rear guard includes the rounding bytes, so even a one-byte overrun is noticed. For 10
    // bytes it is 48 - 16 - 10 = 22 long.
    mem_.fill(payload + size, kGuardByte, need - kGuard - size);
    live_[payload] = Block{payload, size, owner};
    // The address is live again, so its next free is not a double one.
    freed_.erase(payload);
    ++allocations_[owner];
    return payload;
  }
  return 0;
}

bool Heap::guards_intact(const Block& b) const {
  auto before = mem_.view(b.addr - kGuard, kGuard);
  std::uint32_t tail = span_of(b.size) - kGuard - b.size;
  auto after = mem_.view(b.addr + b.size, tail);
  for (auto c : before)
    if (c != kGuardByte) return false;
  for (auto c : after)
    if (c != kGuardByte) return false;
  return true;
}

Heap::FreeResult Heap::free(std::uint32_t addr, Block* freed) {
  auto it = live_.find(addr);
  // Only the exact payload address of a live block is accepted, and a refused call changes
  // nothing.
  if (it == live_.end()) return freed_.count(addr) ? FreeResult::kDoubleFree : FreeResult::kUnknown;
  Block b = it->second;
  if (freed) *freed = b;
  // Checked while the block is still live. Damage affects only the result: the span is released
  // either way.
  bool intact = guards_intact(b);
  live_.erase(it);
  freed_.insert(addr);
  std::uint32_t start = addr - kGuard;
  std::uint32_t len = span_of(b.size);
  // Merge with free neighbours.
  auto next = free_.lower_bound(start);
  // Absorbing the following span first lets all three join. Freeing 0x130 (length 0x30) between
  // 0x100 (0x30) and 0x160 (0x40) leaves one span at 0x100 of length 0xA0.
  if (next != free_.end() && next->first == start + len) {
    len += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += len;
      return intact ? FreeResult::kOk : FreeResult::kGuardDamaged;
    }
  }
  free_[start] = len;
  return intact ? FreeResult::kOk : FreeResult::kGuardDamaged;
}

// The pointer refers into the map and is valid only until that block is freed.
const Heap::Block* Heap::find(std::uint32_t addr) const {
  auto it = live_.find(addr);
  return it == live_.end() ? nullptr : &it->second;
}

std::vector<Heap::Block> Heap::blocks_of(int owner) const {
  std::vector<Block> out;
  for (const auto& [a, b] : live_)
    if (b.owner == owner) out.push_back(b);
  return out;
}

std::size_t Heap::live_blocks(int owner) const {
  std::size_t n = 0;
  for (const auto& [a, b] : live_) n += b.owner == owner;
  return n;
}

std::uint64_t Heap::live_bytes(int owner) const {
  std::uint64_t n = 0;
  for (const auto& [a, b] : live_)
    if (b.owner == owner) n += b.size;
  return n;
}

// A running total: freeing does not lower it, and change_owner does not move earlier counts to the
// new owner.
std::uint64_t Heap::allocations(int owner) const {
  auto it = allocations_.find(owner);
  return it == allocations_.end() ? 0 : it->second;
}

std::vector<Heap::Block> Heap::damaged_blocks(int owner) const {
  std::vector<Block> out;
  for (const auto& [a, b] : live_)
    if (b.owner == owner && !guards_intact(b)) out.push_back(b);
  return out;
}

void Heap::change_owner(std::uint32_t addr, int owner) {
  auto it = live_.find(addr);
  if (it != live_.end()) it->second.owner = owner;
}

}  // namespace phone
