// One loaded program image: where it lies in guest memory, its symbols,
// and whether it is still live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "phone/firmware/program_table/elf_image.h"

namespace phone {

// The symbol the kit's build adds to images built with checks
// (cmake/phone_program.cmake): their traps are failed checks.
inline constexpr const char* kCheckedImageMark = "qm_checked_image";

struct Program {
  int id = 0;
  std::string name;        // file name without extension, "qmagent"
  std::string guest_path;  // where it was loaded from
  std::uint32_t base = 0;
  std::uint32_t size = 0;  // bytes of the image
  std::uint32_t span = 0;  // bytes reserved, whole pages
  std::uint32_t entry = 0;
  std::uint32_t text_size = 0, data_size = 0, bss_size = 0;
  SymbolTable symbols;
  bool checked = false;  // built with checks: it has kCheckedImageMark
  bool live = true;
  bool release_pending = false;

  bool contains(std::uint32_t addr) const { return addr >= base && addr - base < size; }
  std::optional<std::uint32_t> address_of(const std::string& symbol) const {
    auto off = symbols.find(symbol);
    if (!off) return std::nullopt;
    return base + *off;
  }
};

}  // namespace phone
