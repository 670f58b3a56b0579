// The loader with the input as a program image: parsed, its symbols looked
// up, and, when accepted, its pages' protection worked out.
#include <cstdint>
#include <vector>

#include "phone/firmware/program_table/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = phone::parse_elf_image(std::vector<std::uint8_t>(data, data + size));
  if (!r.image) {
    if (r.error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const auto& img = *r.image;
  // What the loader then relies on.
  if (img.image_size > phone::kMaxImageSpan || img.entry >= img.image_size) __builtin_trap();
  for (const auto& s : img.segments)
    if (std::uint64_t(s.vaddr) + s.mem_size > img.image_size || std::uint64_t(s.file_offset) + s.file_size > size)
      __builtin_trap();
  for (std::uint32_t off : img.relative_relocs)
    if (std::uint64_t(off) + 4 > img.image_size) __builtin_trap();
  phone::SymbolTable symbols(img.symbols);
  for (const auto& s : img.symbols) {
    if (std::uint64_t(s.value) + s.size > img.image_size) __builtin_trap();
    (void)symbols.describe(s.value + 1);
  }
  return 0;
}
