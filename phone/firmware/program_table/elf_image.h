// Reads an ARM ELF program image and checks that the phone can load it:
// position independent, only relative relocations, no initialisers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace phone {

struct ElfSegment {
  std::uint32_t vaddr;
  std::uint32_t file_offset;
  std::uint32_t file_size;
  std::uint32_t mem_size;
  bool executable = false;  // code, mapped read and execute; otherwise data, read and write
};

struct ElfSymbol {
  std::string name;
  std::uint32_t value;  // relative to the image's base
  std::uint32_t size;
  bool is_function;
};

struct ElfImage {
  std::vector<std::uint8_t> file;
  std::vector<ElfSegment> segments;
  std::vector<std::uint32_t> relative_relocs;  // offsets of words that get the base added
  std::vector<ElfSymbol> symbols;
  std::uint32_t entry = 0;
  std::uint32_t image_size = 0;  // highest vaddr + memsz
  std::uint32_t text_size = 0, data_size = 0, bss_size = 0;
};

// The image, or a clear reason why it cannot be loaded.
struct ElfParseResult {
  std::optional<ElfImage> image;
  std::string error;
};

// Every offset and size in the file is checked in 64 bits or against what
// is left, so no field value can wrap a bound; a malformed image is refused
// before anything of it is used.
ElfParseResult parse_elf_image(std::vector<std::uint8_t> file);

inline constexpr std::uint32_t kMaxImageFile = 16u << 20;
inline constexpr std::uint32_t kMaxImageSpan = 4u << 20;

// Symbol lookups of a loaded image.
class SymbolTable {
 public:
  SymbolTable() = default;
  explicit SymbolTable(const std::vector<ElfSymbol>& symbols);
  std::optional<std::uint32_t> find(const std::string& name) const;
  std::optional<ElfSymbol> symbol(const std::string& name) const;
  // "name+0x14" for an offset inside the image, or empty.
  std::string describe(std::uint32_t offset) const;

 private:
  std::map<std::string, ElfSymbol> by_name_;
  std::map<std::uint32_t, ElfSymbol> by_addr_;
};

}  // namespace phone
