#include "tools/qmphone/profile/guest_coverage.h"

#include <unicorn/unicorn.h>

#include "phone/phone.h"
#include "tools/qmphone/profile/retranslate.h"

namespace qmphone {

namespace {

// ARM condition codes against the flags N, Z, C, V of the status register.
bool condition_holds(std::uint32_t cond, std::uint32_t cpsr) {
  const bool n = (cpsr >> 31) & 1, z = (cpsr >> 30) & 1, c = (cpsr >> 29) & 1, v = (cpsr >> 28) & 1;
  switch (cond) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    default: return true;  // always, and the unconditional space
  }
}

}  // namespace

GuestCoverage::GuestCoverage(phone::Phone& phone, ImageLibrary& images) : phone_(phone), images_(images) {
  uc_struct* uc = phone_.cpu().engine();
  uc_hook h;
  uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&GuestCoverage::on_code), this, 1, 0);
  hook_ = h;
  retranslate_program_code(uc);
}

GuestCoverage::~GuestCoverage() {
  uc_struct* uc = phone_.cpu().engine();
  uc_hook_del(uc, hook_);
  retranslate_program_code(uc);
}

void GuestCoverage::on_code(uc_struct*, std::uint64_t addr, std::uint32_t size, void* self) {
  static_cast<GuestCoverage*>(self)->instruction(static_cast<std::uint32_t>(addr), size);
}

int GuestCoverage::image_of(const phone::Program& p) {
  if (auto it = by_program_.find(p.id); it != by_program_.end()) return it->second;
  const auto& entry = images_.of(p);
  auto [it, added] = by_image_.emplace(entry.image, static_cast<int>(out_.size()));
  if (added) {
    out_.push_back({p.name, entry.image, entry.info, entry.error, {}});
    counts_.emplace_back();
  }
  by_program_[p.id] = it->second;
  return it->second;
}

bool GuestCoverage::runs(std::uint32_t addr, std::uint32_t size) {
  // Thumb code of this CPU has no conditional instructions but branches,
  // and its 32-bit pairs read as "always" in the condition's place.
  if (size != 4) return true;
  std::uint32_t word;
  try {
    word = phone_.memory().read<std::uint32_t>(addr);
  } catch (const std::exception&) {
    return true;
  }
  const std::uint32_t cond = word >> 28;
  if (cond >= 0xE) return true;
  if (((word >> 25) & 7) == 5) return true;  // a branch decides, so it ran
  return condition_holds(cond, phone_.cpu().cpsr());
}

void GuestCoverage::instruction(std::uint32_t addr, std::uint32_t size) {
  if (addr == phone::layout::kReturnTrap) return;  // the phone's, not the program's
  if (!last_ || !last_->live || !last_->contains(addr)) {
    last_ = phone_.programs().at(addr);
    if (!last_) return;  // the phone's stubs, or a fault about to be reported
    last_image_ = image_of(*last_);
  }
  if (!runs(addr, size)) return;
  ++counts_[last_image_][addr - last_->base];
}

std::vector<CoveredImage> GuestCoverage::images() const {
  std::vector<CoveredImage> out = out_;
  for (std::size_t i = 0; i < out.size(); ++i) out[i].runs.insert(counts_[i].begin(), counts_[i].end());
  return out;
}

}  // namespace qmphone
