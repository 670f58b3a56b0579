// The phone's checks of programs as they run: the undefined-behaviour traps
// of checked images, and the heap checker's reports.
#include <cstdio>

#include "phone/lib/text/hex.h"
#include "phone/phone.h"

namespace phone {

// Describes a call that did not come back, with the caller's `what` in brackets at the end. For an
// undefined-behaviour trap the program is looked up by the faulting address, and its symbols take
// an offset from the image's base. The raw address stands in when no program or no symbol is found
// there.
std::string Phone::call_fault_text(const CallOutcome& out, std::string_view what) {
  std::string in = " (in " + std::string(what) + ")";
  if (!out.ub_trap) return out.fault + in;
  Program* at = programs_.at(out.fault_pc);
  if (!at) return "undefined behaviour at " + hex32(out.fault_pc) + in;
  std::string sym = at->symbols.describe(out.fault_pc - at->base);
  return "undefined behaviour in " + at->name + " at " + (sym.empty() ? hex32(out.fault_pc) : sym) + in;
}

void Phone::set_heap_check(bool on) {
  heap_.set_checking(on);
  if (!on) {
    // An empty watch takes the callback off before the heap's site source is cleared.
    cpu_.watch_memory(0, 0, nullptr);
    heap_.set_site_source(nullptr);
    return;
  }
  // The allocating call is the instruction before the return address.
  heap_.set_site_source([this] { return cpu_.running() ? cpu_.reg(14) - 4 : 0; });
  // The watched range includes its last address, hence the minus one.
  cpu_.watch_memory(layout::kHeapBase, layout::kHeapEnd - 1,
                    [this](std::uint32_t addr, int size, bool write) { return check_heap_access(addr, size, write); });
}

std::optional<std::string> Phone::check_heap_access(std::uint32_t addr, int size, bool write) {
  // No value means there is nothing to report about this access.
  if (!heap_.poisoned(addr, static_cast<std::uint32_t>(size))) return std::nullopt;
  std::string access = std::string(write ? "write" : "read") + " of " + std::to_string(size) + " bytes at " + hex32(addr);
  auto p = heap_.classify(addr);
  auto block = [&](const Heap::Block& b) {
    return "a block of " + std::to_string(b.size) + " bytes at " + hex32(b.addr) + " allocated at " + describe_address(b.site);
  };
  switch (p.kind) {
    case Heap::Poisoned::Kind::kFreed:
      return "use after free: " + access + ", " + std::to_string(addr - p.block.addr) + " bytes into " + block(p.block) +
             ", freed at " + describe_address(p.free_site);
    case Heap::Poisoned::Kind::kRedZone: {
      // The write lands in the guards; it is reported here, once.
      if (write) heap_.note_overrun_reported(addr, static_cast<std::uint32_t>(size));
      // The comparison picks the order of subtraction, as the addresses are unsigned. For a
      // 16-byte block at 0x1000, an access at 0xFFC is "4 bytes before" and one at 0x1012 is "2
      // bytes after"; the first byte past the end counts as 0 after.
      std::string where = addr < p.block.addr ? std::to_string(p.block.addr - addr) + " bytes before "
                                              : std::to_string(addr - p.block.addr - p.block.size) + " bytes after ";
      return "heap overflow: " + access + ", " + where + block(p.block);
    }
    case Heap::Poisoned::Kind::kNoBlock: break;
  }
  return "heap access outside any block: " + access;
}

void Phone::report_leak_sites(const Program& p) {
  if (!heap_.checking()) return;
  constexpr std::size_t kShown = 16;
  auto blocks = heap_.blocks_of(p.id);
  for (std::size_t i = 0; i < blocks.size() && i < kShown; ++i) {
    const auto& b = blocks[i];
    fault_at("leak: a block of " + std::to_string(b.size) + " bytes allocated at " + describe_address(b.site) +
                 " was not freed",
             b.site, p.id);
  }
  // With 20 blocks left, 16 get a report of their own and this line adds "4 more blocks"; with
  // exactly 16 it stays silent.
  if (blocks.size() > kShown) fault_at("leak: " + std::to_string(blocks.size() - kShown) + " more blocks", 0, p.id);
}

}  // namespace phone
