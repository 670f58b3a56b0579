/*
 * Reserves guest RAM as one host mapping and moves bytes in and out of it. Copies and fills go
 * through view(), which throws GuestFault before a byte is touched. text_length() works out its
 * own bound, because a text's length isn't known beforehand. A host position is the guest address
 * less kRamBase.
 */
#include "phone/machine/guest_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <cstdio>

namespace phone {

namespace {
std::string describe(std::uint32_t addr, std::uint32_t len, const std::string& what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "bad guest address 0x%08x (+%u) for %s", addr, len, what.c_str());
  return buf;
}
}  // namespace

GuestFault::GuestFault(std::uint32_t addr, std::uint32_t len, const std::string& what)
    : std::runtime_error(describe(addr, len, what)), addr_(addr) {}

GuestMemory::GuestMemory() {
  void* p = ::mmap(nullptr, size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ram_.reset(static_cast<std::uint8_t*>(p));
}

void GuestMemory::Unmap::operator()(std::uint8_t* p) const { ::munmap(p, layout::kRamEnd - layout::kRamBase); }

void GuestMemory::fault(std::uint32_t addr, std::uint32_t len, const char* what) { throw GuestFault(addr, len, what); }

void GuestMemory::read_bytes(std::uint32_t addr, std::span<std::uint8_t> out) const {
  auto v = view(addr, static_cast<std::uint32_t>(out.size()));
  std::copy(v.begin(), v.end(), out.begin());
}

void GuestMemory::write_bytes(std::uint32_t addr, std::span<const std::uint8_t> in) {
  auto v = view(addr, static_cast<std::uint32_t>(in.size()));
  std::copy(in.begin(), in.end(), v.begin());
}

void GuestMemory::fill(std::uint32_t addr, std::uint8_t value, std::uint32_t len) {
  auto v = view(addr, len);
  std::fill(v.begin(), v.end(), value);
}

std::uint32_t GuestMemory::text_length(std::uint32_t addr, std::uint32_t max_len) const {
  if (!valid(addr, 1)) throw GuestFault(addr, 1, "text");
  std::uint32_t avail = layout::kRamEnd - addr;
  // The search must stop at the nearest blocked range above addr; addr itself was just found
  // valid, so ranges starting below it don't matter. With a block at 0x400000 and addr 0x3FFFF0,
  // at most 16 bytes are searched.
  for (const auto& r : blocked_) {
    if (r.addr > addr) avail = std::min(avail, r.addr - addr);
  }
  std::uint32_t limit = std::min(avail, max_len);
  const std::uint8_t* p = ram_.get() + (addr - layout::kRamBase);
  const void* nul = std::memchr(p, 0, limit);
  if (!nul) throw GuestFault(addr, limit, "text without terminator");
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - p);
}

std::string GuestMemory::read_text(std::uint32_t addr, std::uint32_t max_len) const {
  std::uint32_t n = text_length(addr, max_len);
  // text_length() has checked the whole range, so the copy needs no check of its own.
  const char* p = reinterpret_cast<const char*>(ram_.get() + (addr - layout::kRamBase));
  return std::string(p, n);
}

void GuestMemory::block(std::uint32_t addr, std::uint32_t len) { blocked_.push_back({addr, len}); }

void GuestMemory::unblock(std::uint32_t addr, std::uint32_t len) {
  // Lifts only ranges that lie wholly inside [addr, addr+len); one that sticks out stays blocked
  // in full.
  std::erase_if(blocked_, [&](const Range& r) { return r.addr >= addr && r.addr + r.len <= addr + len; });
}

}  // namespace phone
