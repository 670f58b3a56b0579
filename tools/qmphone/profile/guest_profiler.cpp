#include "tools/qmphone/profile/guest_profiler.h"

#include <unicorn/unicorn.h>

#include "phone/phone.h"
#include "tools/qmphone/profile/retranslate.h"

namespace qmphone {

namespace {

constexpr std::uint32_t kStubEnd = phone::layout::kStubBase + phone::kStubCount * 8;
constexpr const char* kPhoneCaller = "<phone>";

}  // namespace

GuestProfiler::GuestProfiler(phone::Phone& phone, ImageLibrary& images) : phone_(phone), images_(images) {
  uc_struct* uc = phone_.cpu().engine();
  uc_hook h;
  uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&GuestProfiler::on_block), this, 1, 0);
  hook_ = h;
  retranslate_program_code(uc);
  faults_seen_ = phone_.log().faults().size();
}

GuestProfiler::~GuestProfiler() {
  uc_struct* uc = phone_.cpu().engine();
  uc_hook_del(uc, hook_);
  retranslate_program_code(uc);
}

void GuestProfiler::on_block(uc_struct*, std::uint64_t addr, std::uint32_t size, void* self) {
  static_cast<GuestProfiler*>(self)->block(static_cast<std::uint32_t>(addr), size);
}

int GuestProfiler::part_of(int program_id) {
  if (auto it = part_by_program_.find(program_id); it != part_by_program_.end()) return it->second;
  phone::Program* p = phone_.programs().by_id(program_id);
  if (!p) return -1;
  const auto& entry = images_.of(*p);
  auto [it, added] = part_by_image_.emplace(entry.image, static_cast<int>(parts_.size()));
  if (added) {
    Part part;
    part.out.program = p->name;
    part.out.image = entry.image;
    part.out.info = entry.info;
    parts_.push_back(std::move(part));
  }
  part_by_program_[program_id] = it->second;
  return it->second;
}

int GuestProfiler::function(Part& part, const std::string& name, std::uint32_t entry, bool in_image) {
  // Functions outside the image (the phone's stubs by their address,
  // "<phone>" at 0, code of no known function at 1) are kept apart from the
  // image's own offsets by the top bit.
  const std::uint32_t key = in_image ? entry : 0x80000000u | entry;
  auto [it, added] = part.by_entry.emplace(key, static_cast<int>(part.out.functions.size()));
  if (added) part.out.functions.push_back({name, entry, in_image});
  return it->second;
}

GuestProfiler::Block GuestProfiler::resolve(std::uint32_t addr, std::uint32_t size) {
  Block b;
  const bool thumb = phone_.cpu().thumb();
  const std::uint32_t step = thumb ? 2 : 4;
  b.instructions = size / step;
  if (phone::Program* p = phone_.programs().at(addr)) {
    b.program = p;
    b.part = part_of(p->id);
    if (b.part < 0) return b;
    Part& part = parts_[b.part];
    b.pos = addr - p->base;
    const auto* f = part.out.info ? part.out.info->function_at(b.pos) : nullptr;
    b.fn = f ? function(part, f->name, f->start, true) : function(part, "???", 1, false);
    b.entry = f && f->start == b.pos;
    b.last = b.pos + size - step;
    b.slot = &part.blocks[{b.fn, b.pos, size, thumb}];
    return b;
  }
  // The phone's service entries and anything else outside the images: the
  // program being served ran them.
  b.part = part_of(phone_.current_owner());
  if (b.part < 0) return b;
  Part& part = parts_[b.part];
  b.pos = addr;
  b.last = addr + size - step;
  if (addr >= phone::layout::kStubBase && addr < kStubEnd) {
    const std::uint32_t entry = addr - (addr - phone::layout::kStubBase) % 8;
    auto known = part.by_entry.find(0x80000000u | entry);
    b.fn = known != part.by_entry.end() ? known->second : function(part, phone_.describe_address(entry), entry, false);
    b.entry = addr == entry;
  } else {
    b.fn = function(part, "???", 1, false);
  }
  b.slot = &part.blocks[{b.fn, b.pos, size, thumb}];
  return b;
}

void GuestProfiler::block(std::uint32_t addr, std::uint32_t size) {
  phone::Cpu& cpu = phone_.cpu();
  const int depth = cpu.depth();
  if (addr == phone::layout::kReturnTrap) {
    // The phone's call at this depth has returned, with all it called.
    while (!stack_.empty() && stack_.back().depth >= depth) pop();
    prev_valid_ = false;
    return;
  }
  // Calls of a deeper level that never came back (a fault stopped them).
  while (!stack_.empty() && stack_.back().depth > depth) pop();

  const std::uint64_t key = (static_cast<std::uint64_t>(addr) << 32) | size;
  Block b;
  if (auto it = cache_.find(key); it != cache_.end() && it->second.program->live) {
    b = it->second;
  } else {
    b = resolve(addr, size);
    if (b.program && b.part >= 0) cache_[key] = b;
  }
  if (b.part < 0) return;  // no program to count it for

  bool returned = false;
  if (!stack_.empty() && stack_.back().depth == depth && (stack_.back().ret & ~1u) == addr) {
    // A tail call returns with the call that made it: both have this
    // return address and entry stack. A recursive call's caller entered
    // with a higher stack, and stays.
    const std::uint32_t sp = cpu.reg(13);
    while (!stack_.empty() && stack_.back().depth == depth && (stack_.back().ret & ~1u) == addr &&
           stack_.back().entry_sp <= sp) {
      pop();
      returned = true;
    }
  }
  if (!returned && b.entry) {
    const std::uint32_t lr = cpu.reg(14), sp = cpu.reg(13);
    const bool same = prev_valid_ && prev_depth_ == depth && prev_part_ == b.part && prev_fn_ == b.fn;
    const bool linked = prev_valid_ && prev_depth_ == depth && (lr & ~1u) == prev_end_;
    bool open = !stack_.empty() && stack_.back().depth == depth;
    if (const std::size_t faults = phone_.log().faults().size(); faults != faults_seen_) {
      faults_seen_ = faults;
      // A call the phone made that a fault stopped left its frames; this
      // is the phone's next call at that depth.
      if (open && !linked && (lr & ~1u) == phone::layout::kReturnTrap) {
        while (!stack_.empty() && stack_.back().depth >= depth) pop();
        open = false;
      }
    }
    if (!open)
      push(b, depth, true, lr, sp);
    else if (!same || linked)
      push(b, depth, false, lr, sp);
  }

  ++*b.slot;
  total_ += b.instructions;
  prev_valid_ = true;
  prev_part_ = b.part;
  prev_fn_ = b.fn;
  prev_depth_ = depth;
  prev_end_ = addr + size;
  prev_last_ = b.last;
}

void GuestProfiler::push(const Block& b, int depth, bool root, std::uint32_t lr, std::uint32_t sp) {
  Frame f{b.part, b.fn, b.part, 0, 0, lr, sp, depth, root, total_, 0};
  if (root) {
    f.caller_fn = function(parts_[b.part], kPhoneCaller, 0, false);
  } else if (prev_valid_ && prev_depth_ == depth) {
    // The block before made the call, at its last instruction.
    f.caller_part = prev_part_;
    f.caller_fn = prev_fn_;
    f.site = prev_last_;
  } else {
    f.caller_part = stack_.back().part;
    f.caller_fn = stack_.back().fn;
  }
  stack_.push_back(f);
}

void GuestProfiler::pop() { close_frame(parts_, stack_, total_); }

void GuestProfiler::close_frame(std::vector<Part>& parts, std::vector<Frame>& stack, std::uint64_t total) {
  const Frame f = stack.back();
  stack.pop_back();
  const std::uint64_t span = total - f.start;
  auto& call = parts[f.caller_part].calls[{f.caller_fn, f.site, f.part, f.fn}];
  call.first += 1;
  call.second += span - f.excluded;
  // What the phone ran for a program while serving a call is not the
  // caller's cost, nor its callers'.
  if (!stack.empty()) stack.back().excluded += f.root ? span : f.excluded;
}

std::vector<ProfilePart> GuestProfiler::parts() const {
  std::vector<Part> parts = parts_;
  std::vector<Frame> stack = stack_;
  while (!stack.empty()) close_frame(parts, stack, total_);
  std::vector<ProfilePart> out;
  for (Part& part : parts) {
    ProfilePart p = std::move(part.out);
    for (const auto& [key, times] : part.blocks) {
      const auto& [fn, pos, size, thumb] = key;
      const std::uint32_t step = thumb ? 2 : 4;
      for (std::uint32_t at = pos; at + step <= pos + size; at += step) p.self[{fn, at}] += times;
      p.total += times * (size / step);
    }
    for (const auto& [key, cost] : part.calls) {
      const auto& [caller, site, callee_part, callee] = key;
      p.calls.push_back({caller, site, callee_part, callee, cost.first, cost.second});
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace qmphone
