/*
 * Checks that a file is a 32-bit ARM image that can be placed at any address without a dynamic
 * linker, and reduces it to segments, relocation offsets, an entry point and symbols. The program
 * headers come first, because the image size and the segments they yield are needed to locate the
 * relocation table and to check the entry point. Section headers are optional and supply the
 * symbols. SymbolTable then indexes those symbols by name and by address, to look up a name or to
 * describe an offset.
 */
#include "phone/elf_image.h"

#include <cstring>
#include <elf.h>

namespace phone {

namespace {

template <class T>
bool read_at(const std::vector<std::uint8_t>& f, std::uint64_t off, T& out) {
  // Comparing the remaining length, rather than adding to the offset, avoids overflow for huge
  // offsets. The copy through memcpy also allows structures at unaligned file positions.
  if (off > f.size() || f.size() - off < sizeof(T)) return false;
  std::memcpy(&out, f.data() + off, sizeof(T));
  return true;
}

ElfParseResult fail(std::string why) { return {std::nullopt, std::move(why)}; }

// 4 MiB, the limit for the highest address a segment may reach.
constexpr std::uint32_t kMaxImage = 4u << 20;

}  // namespace

ElfParseResult parse_elf_image(std::vector<std::uint8_t> file) {
  Elf32_Ehdr eh;
  if (!read_at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return fail("not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return fail("not a 32-bit little-endian ELF file");
  if (eh.e_machine != EM_ARM) return fail("not an ARM program");
  // The loader's fixups rest on an image linked to start at 0, which is the shared-object type
  // rather than a fixed-address executable.
  if (eh.e_type != ET_DYN) return fail("not a position-independent program image (link it with -pie)");
  // The loop below steps by the size of its own structure, so the file's entry size must be the
  // same.
  if (eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 16)
    return fail("bad program headers");

  ElfImage img;
  std::uint32_t dyn_off = 0, dyn_size = 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf32_Phdr ph;
    if (!read_at(file, eh.e_phoff + std::uint64_t(i) * sizeof ph, ph)) return fail("truncated program headers");
    if (ph.p_type == PT_INTERP) return fail("the image asks for a dynamic linker");
    if (ph.p_type == PT_TLS) return fail("thread-local storage is not supported");
    // Only noted here; the dynamic section is read after the loop, once all segments are known.
    if (ph.p_type == PT_DYNAMIC) {
      dyn_off = ph.p_offset;
      dyn_size = ph.p_filesz;
    }
    if (ph.p_type != PT_LOAD) continue;
    // Refusing a file size above the memory size also keeps the zero-filled remainder computed
    // below from going negative.
    if (ph.p_filesz > ph.p_memsz || std::uint64_t(ph.p_offset) + ph.p_filesz > file.size())
      return fail("a loadable segment lies outside the file");
    // Done in 64 bits, and it must come before the 32-bit sum that updates the image size, which
    // could otherwise wrap.
    if (std::uint64_t(ph.p_vaddr) + ph.p_memsz > kMaxImage) return fail("the image is too large");
    img.segments.push_back({ph.p_vaddr, ph.p_offset, ph.p_filesz, ph.p_memsz});
    img.image_size = std::max(img.image_size, ph.p_vaddr + ph.p_memsz);
    // Segments count as code or data by their execute flag. A data segment with 0x100 bytes in the
    // file and 0x180 in memory adds 0x100 to data and 0x80 to bss.
    if (ph.p_flags & PF_X) {
      img.text_size += ph.p_filesz;
    } else {
      img.data_size += ph.p_filesz;
      img.bss_size += ph.p_memsz - ph.p_filesz;
    }
  }
  if (img.segments.empty()) return fail("no loadable segment");
  // Makes addresses in the image plain offsets from its start, with the ELF header at offset 0.
  if (img.segments.front().vaddr != 0 || img.segments.front().file_offset != 0)
    return fail("the first segment must start the image with its header");

  // Dynamic section: only relative relocations, no initialisers, no libraries.
  std::uint32_t rel = 0, relsz = 0, relent = sizeof(Elf32_Rel);
  for (std::uint32_t off = 0; dyn_size && off + sizeof(Elf32_Dyn) <= dyn_size; off += sizeof(Elf32_Dyn)) {
    Elf32_Dyn d;
    if (!read_at(file, std::uint64_t(dyn_off) + off, d)) return fail("truncated dynamic section");
    switch (d.d_tag) {
      case DT_NULL: off = dyn_size; break;
      case DT_REL: rel = d.d_un.d_ptr; break;
      case DT_RELSZ: relsz = d.d_un.d_val; break;
      case DT_RELENT: relent = d.d_un.d_val; break;
      case DT_RELA:
      case DT_RELASZ: return fail("RELA relocations are not supported");
      case DT_NEEDED: return fail("the image needs a shared library");
      case DT_INIT:
      case DT_FINI: return fail("the image has an initialiser or finaliser function");
      case DT_INIT_ARRAY:
      case DT_PREINIT_ARRAY:
        return fail("the image has dynamic initialisers (constructors); program data must be constant-initialised");
      // An array size of zero means there is nothing to run, so the entry is tolerated.
      case DT_INIT_ARRAYSZ:
      case DT_PREINIT_ARRAYSZ:
        if (d.d_un.d_val != 0) return fail("the image has dynamic initialisers (constructors)");
        break;
      case DT_JMPREL:
      case DT_PLTRELSZ:
        if (d.d_un.d_val != 0) return fail("the image has PLT relocations");
        break;
      default: break;
    }
  }
  if (relsz) {
    if (relent != sizeof(Elf32_Rel)) return fail("bad relocation entry size");
    // DT_REL is a virtual address; map it to the file through the segments.
    std::optional<std::uint64_t> file_pos;
    for (const auto& s : img.segments) {
      // The whole table must lie in the file-backed part of one segment. With a segment at address
      // 0x1000 and file offset 0x800, a table at 0x1040 is found at file position 0x840.
      if (rel >= s.vaddr && std::uint64_t(rel) + relsz <= std::uint64_t(s.vaddr) + s.file_size)
        file_pos = std::uint64_t(s.file_offset) + (rel - s.vaddr);
    }
    if (!file_pos) return fail("relocations lie outside the loaded image");
    for (std::uint32_t off = 0; off + sizeof(Elf32_Rel) <= relsz; off += sizeof(Elf32_Rel)) {
      Elf32_Rel r;
      if (!read_at(file, *file_pos + off, r)) return fail("truncated relocations");
      unsigned type = ELF32_R_TYPE(r.r_info);
      if (type == R_ARM_NONE) continue;
      if (type != R_ARM_RELATIVE) {
        return fail("relocation type " + std::to_string(type) +
                    " is not supported: only relative relocations can be applied");
      }
      if (r.r_offset + 4 > img.image_size || (r.r_offset & 3)) return fail("a relocation lies outside the image");
      // A REL entry carries no addend; it is the word already stored at this offset, so the offset
      // is all that applying the relocation needs.
      img.relative_relocs.push_back(r.r_offset);
    }
  }

  // Sections: refuse constructors, keep the symbol table.
  if (eh.e_shentsize == sizeof(Elf32_Shdr) && eh.e_shnum && eh.e_shnum < 512) {
    std::vector<Elf32_Shdr> sh(eh.e_shnum);
    for (unsigned i = 0; i < eh.e_shnum; ++i)
      if (!read_at(file, eh.e_shoff + std::uint64_t(i) * sizeof(Elf32_Shdr), sh[i])) return fail("truncated section headers");
    for (const auto& s : sh) {
      // Repeats the constructor check on the section headers, for images whose dynamic section
      // does not mention the arrays.
      if ((s.sh_type == SHT_INIT_ARRAY || s.sh_type == SHT_PREINIT_ARRAY) && s.sh_size)
        return fail("the image has dynamic initialisers (constructors); program data must be constant-initialised");
      // For a symbol table, sh_link is the index of the section that holds its names.
      if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size()) continue;
      const auto& strtab = sh[s.sh_link];
      for (std::uint32_t off = 0; off + sizeof(Elf32_Sym) <= s.sh_size; off += sizeof(Elf32_Sym)) {
        Elf32_Sym sym;
        // Symbols are not needed to run the image, so a cut-off table ends the loop and keeps what
        // was read instead of refusing the file.
        if (!read_at(file, std::uint64_t(s.sh_offset) + off, sym)) break;
        unsigned type = ELF32_ST_TYPE(sym.st_info);
        if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
        if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
        if (sym.st_name >= strtab.sh_size) continue;
        std::uint64_t p = std::uint64_t(strtab.sh_offset) + sym.st_name;
        if (p >= file.size()) continue;
        const char* nm = reinterpret_cast<const char*>(file.data() + p);
        // The name is bounded by both the end of the file and the end of the string table, so one
        // without a terminating zero is cut there.
        std::size_t maxlen = std::min<std::uint64_t>(file.size() - p, strtab.sh_size - sym.st_name);
        std::string name(nm, strnlen(nm, maxlen));
        if (name.empty() || name[0] == '$' || name[0] == '.') continue;  // mapping symbols
        // Bit 0 of a function's address selects Thumb; data keeps its address.
        std::uint32_t value = type == STT_FUNC ? sym.st_value & ~1u : sym.st_value;
        img.symbols.push_back({name, value, sym.st_size, type == STT_FUNC});
      }
    }
  }
  img.entry = eh.e_entry;
  if (img.entry >= img.image_size) return fail("the entry point lies outside the image");
  // Moved last, since the reads above use the file. The segments keep offsets into these bytes, so
  // the image has to carry them along.
  img.file = std::move(file);
  return {std::move(img), {}};
}

SymbolTable::SymbolTable(const std::vector<ElfSymbol>& symbols) {
  for (const auto& s : symbols) {
    by_name_.emplace(s.name, s);
    // A plain label without a size is left out of the address index, so describe does not name
    // code after it, but it can still be found by name.
    if (s.is_function || s.size) by_addr_.emplace(s.value, s);
  }
}

std::optional<std::uint32_t> SymbolTable::find(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second.value;
}

std::optional<ElfSymbol> SymbolTable::symbol(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

// Finds the nearest symbol at or below the offset: with a function main at 0x100, offset 0x124
// gives main+0x24. The result is empty when no symbol lies that low.
std::string SymbolTable::describe(std::uint32_t offset) const {
  // upper_bound gives the first symbol past the offset, so the one wanted is the element before
  // it.
  auto it = by_addr_.upper_bound(offset);
  if (it == by_addr_.begin()) return {};
  --it;
  const auto& s = it->second;
  std::uint32_t delta = offset - s.value;
  // Past the end of a sized data object the name would mislead, so none is given. A function still
  // lends its name beyond its recorded size.
  if (s.size && delta >= s.size && !s.is_function) return {};
  if (delta == 0) return s.name;
  // Large enough for the longest case: +0x, eight hex digits and the terminating zero take 12
  // bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "+0x%x", delta);
  return s.name + buf;
}

}  // namespace phone
