// Memory services: the guest heap, with guard bytes and per-program accounts.
#include <cstdio>
#include <vector>

#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

gptr<void> MemAlloc(Phone& phone, std::uint32_t size) { return phone.heap().alloc(size, phone.current_owner()); }

void MemFree(Phone& phone, gptr<void> block) {
  if (!block) return;  // freeing null is harmless, as with free()
  for (const auto& p : phone.programs()) {
    if (p->live && block.addr == p->base) {
      // The whole image: it goes once the code that asked has returned,
      // and nothing of it runs again. Reached by a jump (image_release)
      // the call returns outside the image; an ordinary call would return
      // into code that is gone, so that code is stopped here.
      phone.programs().request_release(*p);
      std::uint32_t back = phone.cpu().reg(14) & ~1u;
      if (p->contains(back))
        phone.cpu().abort_current(p->name + " released its own image in a call that would return into it, at " +
                                  phone.describe_address(back) + "; its code was stopped");
      return;
    }
  }
  Heap::Block b{};
  char buf[96];
  switch (phone.heap().free(block.addr, &b)) {
    case Heap::FreeResult::kOk: return;
    case Heap::FreeResult::kDoubleFree:
      std::snprintf(buf, sizeof buf, "double free of block 0x%08x", block.addr);
      phone.fault(buf);
      return;
    case Heap::FreeResult::kUnknown:
      std::snprintf(buf, sizeof buf, "free of 0x%08x, which is no heap block", block.addr);
      phone.fault(buf);
      return;
    case Heap::FreeResult::kGuardDamaged:
      std::snprintf(buf, sizeof buf, "heap block 0x%08x of %u bytes was overrun: its guard bytes are damaged",
                    block.addr, b.size);
      phone.fault(buf);
      return;
  }
}

void MemZero(Phone& phone, gptr<void> dst, std::uint32_t size) { phone.memory().fill(dst.addr, 0, size); }

gptr<void> MemCopy(Phone& phone, gptr<void> dst, gptr<void> src, std::uint32_t size) {
  auto from = phone.memory().view(src.addr, size);
  std::vector<std::uint8_t> tmp(from.begin(), from.end());  // the ranges may overlap
  phone.memory().write_bytes(dst.addr, tmp);
  return dst;
}

gptr<void(void*)> MemFreeAddress(Phone& phone) { return phone.stub_address(0x15); }

}  // namespace phone::svc
