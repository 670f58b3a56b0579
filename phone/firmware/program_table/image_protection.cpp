#include "phone/firmware/program_table/image_protection.h"

#include <vector>

#include "phone/machine/guest_memory.h"

namespace phone {

void protect_image(Cpu& cpu, std::uint32_t base, std::uint32_t span, std::span<const ElfSegment> segments) {
  constexpr std::uint32_t kPage = layout::kPageSize;
  std::uint32_t pages = (span + kPage - 1) / kPage;
  enum : std::uint8_t { kCode = 1, kData = 2 };
  std::vector<std::uint8_t> use(pages, 0);
  for (const auto& s : segments) {
    if (s.mem_size == 0) continue;
    std::uint32_t first = s.vaddr / kPage, last = (s.vaddr + s.mem_size - 1) / kPage;
    for (std::uint32_t p = first; p <= last && p < pages; ++p) use[p] |= s.executable ? kCode : kData;
  }
  auto access_of = [](std::uint8_t u) {
    return u == kCode ? Access::kReadExecute : u == (kCode | kData) ? Access::kAll : Access::kReadWrite;
  };
  // One protection call per run of equal pages. The span is read and write
  // when an image loads (fresh, or opened again after a release), and a
  // change of rights costs the engine a pass over every page of the mapping
  // that holds the range: runs of data only lose any code translated there.
  for (std::uint32_t p = 0; p < pages;) {
    std::uint32_t q = p;
    while (q < pages && access_of(use[q]) == access_of(use[p])) ++q;
    if (access_of(use[p]) == Access::kReadWrite)
      cpu.forget_code(base + p * kPage, (q - p) * kPage);
    else
      cpu.protect(base + p * kPage, (q - p) * kPage, access_of(use[p]));
    p = q;
  }
}

}  // namespace phone
