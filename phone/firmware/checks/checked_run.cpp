/*
 * Turns what goes wrong in a running program into Fault records and readable text. The fault
 * functions end in the longest fault_at, which gathers the context and hands the record to the
 * log. With heap checking on, a memory hook passes each watched access to check_heap_access, and
 * leftover blocks can be reported by report_leak_sites. Addresses in the heap and leak texts are
 * named by describe_address.
 */
#include "phone/firmware/checks/checked_run.h"

#include "phone/firmware/clock/clock.h"
#include "phone/firmware/dispatch.h"
#include "phone/firmware/event_log.h"
#include "phone/firmware/program_table/program_table.h"
#include "phone/lib/text/hex.h"
#include "phone/machine/cpu.h"
#include "phone/machine/guest_memory.h"
#include "phone/machine/heap.h"
#include "phone/services/service_table.h"

namespace phone {

void CheckedRun::fault(std::string what) {
  // With the CPU not running there is no current instruction, so pc is 0.
  std::uint32_t pc = cpu_.running() ? cpu_.pc() : 0;
  fault_at(std::move(what), pc, dispatch_.current_owner());
}

void CheckedRun::fault_at(std::string what, std::uint32_t pc, int owner) { fault_at(std::move(what), pc, owner, {}, 0); }

void CheckedRun::fault_at(std::string what, std::uint32_t pc, int owner, std::string_view access, std::uint32_t address) {
  Fault f;
  f.calls = dispatch_.services_in_progress();
  f.access = std::string(access);
  f.address = access.empty() ? 0 : address;
  f.tick = clock_.now();
  Program* p = programs_.at(pc);
  // The program holding pc is named first; the owner serves only when pc lies in no program, such
  // as the pc of 0 used for a leak summary.
  if (!p) p = programs_.by_id(owner);
  f.program = p ? p->name : "";
  if (const char* service = dispatch_.current_service()) f.service = service;
  f.pc = pc;
  if (Program* at = programs_.at(pc)) f.location = at->symbols.describe(pc - at->base);
  f.what = std::move(what);
  log_.add_fault(std::move(f));
}

std::string CheckedRun::describe_address(std::uint32_t addr) {
  if (addr == 0) return "null";
  for (const auto& p : programs_) {
    if (p->contains(addr)) {
      std::string sym = p->symbols.describe(addr - p->base);
      return p->name + (p->live ? "" : " (released)") + ":" + (sym.empty() ? hex32(addr) : sym);
    }
  }
  // Each service has an 8-byte stub, so any address within one names it: kStubBase + 20 gives 20 /
  // 8 = service 2.
  if (addr >= layout::kStubBase && addr < layout::kStubBase + kStubCount * 8) {
    if (const ServiceInfo* s = find_service((addr - layout::kStubBase) / 8)) return std::string("firmware:") + s->name;
  }
  return hex32(addr);
}

std::string CheckedRun::call_fault_text(const CallOutcome& out, std::string_view what) {
  std::string in = " (in " + std::string(what) + ")";
  // Only an undefined-behaviour trap needs its text built from fault_pc; other faults already
  // carry their own.
  if (!out.ub_trap) return out.fault + in;
  Program* at = programs_.at(out.fault_pc);
  if (!at) return "undefined behaviour at " + hex32(out.fault_pc) + in;
  std::string sym = at->symbols.describe(out.fault_pc - at->base);
  return "undefined behaviour in " + at->name + " at " + (sym.empty() ? hex32(out.fault_pc) : sym) + in;
}

void CheckedRun::set_heap_check(bool on) {
  heap_.set_checking(on);
  if (!on) {
    // Both callbacks capture this, so switching off removes the hook and the site source together.
    cpu_.watch_memory(0, 0, nullptr);
    heap_.set_site_source(nullptr);
    return;
  }
  // The allocating call is the instruction before the return address.
  heap_.set_site_source([this] { return cpu_.running() ? cpu_.reg(14) - 4 : 0; });
  // The last watched address is inclusive, hence the - 1.
  cpu_.watch_memory(layout::kHeapBase, layout::kHeapEnd - 1,
                    [this](std::uint32_t addr, int size, bool write) { return check_heap_access(addr, size, write); });
}

std::optional<std::string> CheckedRun::check_heap_access(std::uint32_t addr, int size, bool write) {
  // An empty result means no complaint about the access; a text describes the bad one.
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
      // For a 16-byte block at 0x1000, an access at 0x0ffc is 4 bytes before it, and one at 0x1010
      // is 0 bytes after it, directly past the end.
      std::string where = addr < p.block.addr ? std::to_string(p.block.addr - addr) + " bytes before "
                                              : std::to_string(addr - p.block.addr - p.block.size) + " bytes after ";
      return "heap overflow: " + access + ", " + where + block(p.block);
    }
    case Heap::Poisoned::Kind::kNoBlock: break;
  }
  return "heap access outside any block: " + access;
}

void CheckedRun::report_leak_sites(const Program& p) {
  if (!heap_.checking()) return;
  constexpr std::size_t kShown = 16;
  auto blocks = heap_.blocks_of(p.id);
  for (std::size_t i = 0; i < blocks.size() && i < kShown; ++i) {
    const auto& b = blocks[i];
    // The allocation site stands in as pc, so the fault's location points at the allocating call
    // rather than at where the program ended.
    fault_at("leak: a block of " + std::to_string(b.size) + " bytes allocated at " + describe_address(b.site) +
                 " was not freed",
             b.site, p.id);
  }
  // With 20 blocks left, 16 are reported singly and this line adds "4 more blocks", which keeps a
  // large leak from flooding the log.
  if (blocks.size() > kShown) fault_at("leak: " + std::to_string(blocks.size() - kShown) + " more blocks", 0, p.id);
}

}  // namespace phone
