/*
 * Hands out guest memory in spans made of a front guard, the payload, and padding plus a rear
 * guard. alloc() carves a span from the free map and fills it; free() checks the guards, then
 * merges the span back or, with checking on, queues it in the quarantine, where it is neither live
 * nor free. poison() keeps the shadow in step with both, poisoned() reads it, and classify()
 * explains a hit from the block records.
 */
#include "phone/machine/heap.h"

namespace phone {

namespace {
// Rounds the payload up to 8 bytes and adds both guards: size 5 gives 8 + 32 = 40, size 0 gives
// 32. Allocation and release must use the same sum, or the free map would drift.
std::uint32_t span_of(std::uint32_t size) { return ((size + 7) & ~7u) + 2 * Heap::kGuard; }
}  // namespace

Heap::Heap(GuestMemory& mem, std::uint32_t base, std::uint32_t end) : mem_(mem), base_(base), end_(end) {
  free_[base] = end - base;
}

// First fit from the lowest address; the rest of a larger span stays free. 0 means nothing fits,
// so the heap's base must not be 0.
std::uint32_t Heap::take_span(std::uint32_t need) {
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    std::uint32_t start = it->first;
    std::uint32_t len = it->second;
    free_.erase(it);
    if (len > need) free_[start + need] = len - need;
    return start;
  }
  return 0;
}

std::uint32_t Heap::alloc(std::uint32_t size, int owner) {
  // The countdown stops at 0, so it fails one allocation and then rests. That allocation never
  // reaches the hook below.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return 0;
  if (fail_hook_ && fail_hook_(owner)) return 0;
  // This bound also keeps the rounding in span_of() from overflowing.
  if (size > 0x00800000) return 0;
  std::uint32_t need = span_of(size);
  std::uint32_t start = take_span(need);
  if (!start && !quarantine_.empty()) {
    // Memory runs short: the quarantine gives its space back first.
    drain_quarantine(0);
    start = take_span(need);
  }
  if (!start) return 0;
  std::uint32_t payload = start + kGuard;
  mem_.fill(start, kGuardByte, kGuard);
  mem_.fill(payload, 0xCD, size);  // fresh blocks are not zero: programs must clear them
  // The padding counts as guard too: for size 5 this fills 40 - 16 - 5 = 19 bytes, so even a
  // one-byte overrun shows.
  mem_.fill(payload + size, kGuardByte, need - kGuard - size);
  std::uint32_t site = checking_ && site_ ? site_() : 0;
  live_[payload] = Block{payload, size, owner, site};
  // The address is live again, so its next free must not look like a double one.
  freed_.erase(payload);
  ++allocations_[owner];
  if (checking_) poison(payload, size, false);
  return payload;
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

void Heap::release_span(std::uint32_t start, std::uint32_t len) {
  // Merge with free neighbours.
  auto next = free_.lower_bound(start);
  // At most one free span touches each side, because free spans are merged as they come back. The
  // one behind is absorbed first, so the one in front can then take the joined length.
  if (next != free_.end() && next->first == start + len) {
    len += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += len;
      return;
    }
  }
  free_[start] = len;
}

Heap::FreeResult Heap::free(std::uint32_t addr, Block* freed) {
  auto it = live_.find(addr);
  if (it == live_.end()) return freed_.count(addr) ? FreeResult::kDoubleFree : FreeResult::kUnknown;
  Block b = it->second;
  if (freed) *freed = b;
  // The guards are judged before the span is given up, since a later allocation may overwrite
  // them.
  bool intact = b.overrun_reported || guards_intact(b);
  live_.erase(it);
  freed_.insert(addr);
  if (checking_) {
    poison(b.addr, b.size, true);
    quarantine_.push_back({b, site_ ? site_() : 0});
    quarantine_bytes_ += span_of(b.size);
    // Newest blocks stay longest; a span larger than the limit pushes out the whole queue, itself
    // included.
    drain_quarantine(kQuarantineBytes);
  } else {
    release_span(addr - kGuard, span_of(b.size));
  }
  return intact ? FreeResult::kOk : FreeResult::kGuardDamaged;
}

void Heap::drain_quarantine(std::uint64_t keep_bytes) {
  while (!quarantine_.empty() && quarantine_bytes_ > keep_bytes) {
    const Block& b = quarantine_.front().block;
    quarantine_bytes_ -= span_of(b.size);
    release_span(b.addr - kGuard, span_of(b.size));
    // The pop comes last, as b refers to the front entry.
    quarantine_.pop_front();
  }
}

void Heap::set_checking(bool on) {
  // Turning checking on twice must not rebuild the shadow, and turning it off empties the
  // quarantine so no span is lost to the free map.
  if (on == checking_) return;
  checking_ = on;
  if (!on) {
    drain_quarantine(0);
    shadow_.clear();
    return;
  }
  // Everything is poisoned but the payloads of live blocks.
  shadow_.assign((end_ - base_ + 63) / 64, ~std::uint64_t{0});
  for (const auto& [a, b] : live_) poison(b.addr, b.size, false);
}

void Heap::poison(std::uint32_t addr, std::uint32_t len, bool on) {
  for (std::uint32_t i = addr - base_, e = i + len; i < e;) {
    // Whole shadow words are set at once and the ragged ends bit by bit. For offset 16 and length
    // 200, bits 16-63 go singly, 64-191 as two words, and 192-215 singly.
    if ((i & 63) == 0 && e - i >= 64) {
      shadow_[i / 64] = on ? ~std::uint64_t{0} : 0;
      i += 64;
      continue;
    }
    std::uint64_t bit = std::uint64_t{1} << (i & 63);
    shadow_[i / 64] = on ? shadow_[i / 64] | bit : shadow_[i / 64] & ~bit;
    ++i;
  }
}

bool Heap::poisoned(std::uint32_t addr, std::uint32_t size) const {
  if (!checking_) return false;
  // The 64-bit counter keeps a range at the top of the address space from wrapping. Bytes outside
  // the heap are skipped, so they never count as poisoned.
  for (std::uint64_t a = addr; a < std::uint64_t(addr) + size; ++a) {
    if (a < base_ || a >= end_) continue;
    std::uint32_t i = static_cast<std::uint32_t>(a - base_);
    if (shadow_[i / 64] >> (i & 63) & 1) return true;
  }
  return false;
}

Heap::Poisoned Heap::classify(std::uint32_t addr) const {
  for (const auto& q : quarantine_) {
    // A freed block of size 0 still matches at its own address.
    if (addr >= q.block.addr && addr - q.block.addr < std::max(q.block.size, 1u))
      return {Poisoned::Kind::kFreed, q.block, q.free_site};
  }
  // The live block whose red zones hold the address.
  auto it = live_.upper_bound(addr);
  // The next payload starts above addr; within 16 bytes of it, addr lies in that block's front
  // guard.
  if (it != live_.end() && it->first - addr <= kGuard) return {Poisoned::Kind::kRedZone, it->second, 0};
  if (it != live_.begin()) {
    const Block& b = std::prev(it)->second;
    if (addr >= b.addr && addr < b.addr - kGuard + span_of(b.size)) return {Poisoned::Kind::kRedZone, b, 0};
  }
  return {Poisoned::Kind::kNoBlock, {}, 0};
}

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

std::uint64_t Heap::allocations(int owner) const {
  auto it = allocations_.find(owner);
  return it == allocations_.end() ? 0 : it->second;
}

std::vector<Heap::Block> Heap::damaged_blocks(int owner) const {
  std::vector<Block> out;
  for (const auto& [a, b] : live_)
    if (b.owner == owner && !b.overrun_reported && !guards_intact(b)) out.push_back(b);
  return out;
}

void Heap::note_overrun_reported(std::uint32_t addr, std::uint32_t size) {
  // The block whose span (guards included) holds the byte: the nearest
  // block of the checker's report may be the neighbour.
  for (std::uint32_t at : {addr, addr + (size ? size - 1 : 0)}) {
    // Adding kGuard finds the last block whose span starts at or before the byte. With a payload
    // at 0x1010 and size 5, byte 0x1004 looks up 0x1014, steps back to 0x1010 and lies 4 bytes
    // into a 40-byte span. Testing both the first and last byte marks both blocks when a write
    // straddles two.
    auto it = live_.upper_bound(at + kGuard);
    if (it == live_.begin()) continue;
    --it;
    const std::uint32_t start = it->second.addr - kGuard;
    if (at >= start && at - start < span_of(it->second.size)) it->second.overrun_reported = true;
  }
}

void Heap::change_owner(std::uint32_t addr, int owner) {
  auto it = live_.find(addr);
  // An unknown address is ignored, and the allocation count stays with the owner who asked for the
  // block.
  if (it != live_.end()) it->second.owner = owner;
}

}  // namespace phone
