/*
 * Turns the bytes of an ELF file into an ElfImage or a single reason for refusal, and looks up the
 * image's symbols by name and by address. parse_elf_image checks the header, then collects the
 * loadable segments, and only then reads relocations and symbols, because those are checked
 * against the segments and the image size. The reading helpers return an empty optional on success
 * and the reason on failure. The file's bytes move into the image last, since each earlier step
 * reads from them. SymbolTable is built separately from the finished symbol list.
 */
#include "phone/firmware/program_table/elf_image.h"

#include <cstring>
#include <elf.h>

namespace phone {

namespace {

// Copies instead of casting, because an offset in the file need not be aligned for T. The first
// test keeps the subtraction from wrapping, and on failure `out` is left untouched.
template <class T>
bool read_at(const std::vector<std::uint8_t>& f, std::uint64_t off, T& out) {
  if (off > f.size() || f.size() - off < sizeof(T)) return false;
  std::memcpy(&out, f.data() + off, sizeof(T));
  return true;
}

// [off, off+size) lies inside a whole of `total` bytes, with no sum in 32 bits.
bool inside(std::uint64_t off, std::uint64_t size, std::uint64_t total) { return off <= total && size <= total - off; }

ElfParseResult fail(std::string why) { return {std::nullopt, std::move(why)}; }

// The defaults describe an image without a dynamic section: a relsz of 0 makes read_relocations
// succeed at once. `rel` is optional so that a missing table differs from one at address 0.
struct Dynamic {
  std::optional<std::uint32_t> rel;
  std::uint32_t relsz = 0, relent = sizeof(Elf32_Rel);
};

// The dynamic section: only relative relocations, no initialisers, no libraries.
std::optional<std::string> read_dynamic(const std::vector<std::uint8_t>& file, std::uint32_t off, std::uint32_t size,
                                        Dynamic& out) {
  if (!inside(off, size, file.size())) return "the dynamic section lies outside the file";
  // Only whole entries are read, so size - pos cannot go below zero. With 8-byte entries and a
  // size of 20, entries at 0 and 8 are read and the last 4 bytes are ignored.
  for (std::uint64_t pos = 0; size - pos >= sizeof(Elf32_Dyn); pos += sizeof(Elf32_Dyn)) {
    Elf32_Dyn d;
    // The result needs no test: the range check and the loop condition already place the entry
    // inside the file.
    read_at(file, off + pos, d);
    switch (d.d_tag) {
      // Ends the table early; entries after it are not examined.
      case DT_NULL: return std::nullopt;
      case DT_REL: out.rel = d.d_un.d_ptr; break;
      case DT_RELSZ: out.relsz = d.d_un.d_val; break;
      case DT_RELENT: out.relent = d.d_un.d_val; break;
      case DT_RELA:
      case DT_RELASZ: return "RELA relocations are not supported";
      case DT_NEEDED: return "the image needs a shared library";
      case DT_INIT:
      case DT_FINI: return "the image has an initialiser or finaliser function";
      case DT_INIT_ARRAY:
      case DT_PREINIT_ARRAY:
        return "the image has dynamic initialisers (constructors); program data must be constant-initialised";
      // A size of zero passes here, while the address tags above refuse the image whatever the
      // size.
      case DT_INIT_ARRAYSZ:
      case DT_PREINIT_ARRAYSZ:
        if (d.d_un.d_val != 0) return "the image has dynamic initialisers (constructors)";
        break;
      case DT_JMPREL:
      case DT_PLTRELSZ:
        if (d.d_un.d_val != 0) return "the image has PLT relocations";
        break;
      default: break;
    }
  }
  return std::nullopt;
}

// Collects the offsets of the words that need the load base added. It must run after the segments
// and image_size are complete.
std::optional<std::string> read_relocations(const std::vector<std::uint8_t>& file, const Dynamic& dyn, ElfImage& img) {
  if (dyn.relsz == 0) return std::nullopt;
  if (!dyn.rel) return "relocations without a table address";
  if (dyn.relent != sizeof(Elf32_Rel)) return "bad relocation entry size";
  if (dyn.relsz % sizeof(Elf32_Rel) != 0) return "bad relocation table size";
  // DT_REL is a virtual address; map it to the file through the segments.
  std::optional<std::uint64_t> file_pos;
  // The whole table must lie in the part of one segment that the file backs, not in its
  // zero-filled tail. With vaddr 0x1000 and file offset 0x400, a table at 0x1020 is found at file
  // position 0x420.
  for (const auto& s : img.segments) {
    if (*dyn.rel >= s.vaddr && inside(*dyn.rel - s.vaddr, dyn.relsz, s.file_size))
      file_pos = std::uint64_t(s.file_offset) + (*dyn.rel - s.vaddr);
  }
  if (!file_pos) return "relocations lie outside the loaded image";
  for (std::uint64_t off = 0; off < dyn.relsz; off += sizeof(Elf32_Rel)) {
    Elf32_Rel r;
    if (!read_at(file, *file_pos + off, r)) return "truncated relocations";
    unsigned type = ELF32_R_TYPE(r.r_info);
    if (type == R_ARM_NONE) continue;
    if (type != R_ARM_RELATIVE)
      return "relocation type " + std::to_string(type) + " is not supported: only relative relocations can be applied";
    // All four bytes of the word must fit, at an aligned offset. In an image of 0x2000 bytes,
    // 0x1ffc is the last one accepted.
    if (!inside(r.r_offset, 4, img.image_size) || (r.r_offset & 3)) return "a relocation lies outside the image";
    img.relative_relocs.push_back(r.r_offset);
  }
  return std::nullopt;
}

// Keeps the named functions, objects and untyped labels that lie in the image. An unwanted symbol
// is skipped, but a name offset outside the string table refuses the whole image.
std::optional<std::string> read_symbols(const std::vector<std::uint8_t>& file, const Elf32_Shdr& symtab,
                                        const Elf32_Shdr& strtab, ElfImage& img) {
  if (!inside(symtab.sh_offset, symtab.sh_size, file.size())) return "the symbol table lies outside the file";
  if (!inside(strtab.sh_offset, strtab.sh_size, file.size())) return "the symbol names lie outside the file";
  for (std::uint64_t off = 0; symtab.sh_size - off >= sizeof(Elf32_Sym); off += sizeof(Elf32_Sym)) {
    Elf32_Sym sym;
    read_at(file, symtab.sh_offset + off, sym);
    unsigned type = ELF32_ST_TYPE(sym.st_info);
    if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
    // Undefined and absolute symbols have no place relative to the image's base, and a name offset
    // of 0 means no name.
    if (sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_ABS || sym.st_name == 0) continue;
    if (sym.st_name >= strtab.sh_size) return "a symbol's name lies outside the string table";
    // Bit 0 of a function's address selects Thumb; data keeps its address.
    std::uint32_t value = type == STT_FUNC ? sym.st_value & ~1u : sym.st_value;
    // Marks past the image (the link script's stack top) name nothing in it.
    if (!inside(value, sym.st_size, img.image_size)) continue;
    // The length is bounded by what is left of the string table, so a last name without a closing
    // zero byte does not read past it.
    const char* nm = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
    std::string name(nm, strnlen(nm, strtab.sh_size - sym.st_name));
    if (name.empty() || name[0] == '$' || name[0] == '.') continue;  // mapping symbols
    img.symbols.push_back({name, value, sym.st_size, type == STT_FUNC});
  }
  return std::nullopt;
}

// Sections: refuse constructors, keep the symbol table.
std::optional<std::string> read_sections(const std::vector<std::uint8_t>& file, const Elf32_Ehdr& eh, ElfImage& img) {
  // An image without section headers is accepted; it just has no symbols.
  if (eh.e_shnum == 0) return std::nullopt;
  if (eh.e_shentsize != sizeof(Elf32_Shdr) || eh.e_shnum >= 512) return "bad section headers";
  if (!inside(eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr), file.size()))
    return "truncated section headers";
  std::vector<Elf32_Shdr> sh(eh.e_shnum);
  for (unsigned i = 0; i < eh.e_shnum; ++i) read_at(file, eh.e_shoff + std::uint64_t(i) * sizeof(Elf32_Shdr), sh[i]);
  for (const auto& s : sh) {
    // Also covers an image without a dynamic section, which read_dynamic does not see.
    if ((s.sh_type == SHT_INIT_ARRAY || s.sh_type == SHT_PREINIT_ARRAY) && s.sh_size)
      return "the image has dynamic initialisers (constructors); program data must be constant-initialised";
    if (s.sh_type != SHT_SYMTAB) continue;
    // sh_link holds the index of the names' section. Index 0 is the reserved null section, so it
    // counts as no link.
    if (s.sh_link == 0 || s.sh_link >= sh.size() || sh[s.sh_link].sh_type != SHT_STRTAB)
      return "the symbol table has no string table";
    if (auto why = read_symbols(file, s, sh[s.sh_link], img)) return why;
  }
  return std::nullopt;
}

}  // namespace

ElfParseResult parse_elf_image(std::vector<std::uint8_t> file) {
  Elf32_Ehdr eh;
  if (!read_at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return fail("not an ELF file");
  if (file.size() > kMaxImageFile) return fail("the file is too large for a program image");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return fail("not a 32-bit little-endian ELF file");
  if (eh.e_machine != EM_ARM) return fail("not an ARM program");
  if (eh.e_type != ET_DYN) return fail("not a position-independent program image (link it with -pie)");
  if (eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 16)
    return fail("bad program headers");
  if (!inside(eh.e_phoff, std::uint64_t(eh.e_phnum) * sizeof(Elf32_Phdr), file.size()))
    return fail("truncated program headers");

  ElfImage img;
  // Kept until the loop ends, since mapping the relocation table to the file needs every loadable
  // segment.
  std::optional<Elf32_Phdr> dynamic;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf32_Phdr ph;
    read_at(file, eh.e_phoff + std::uint64_t(i) * sizeof ph, ph);
    if (ph.p_type == PT_INTERP) return fail("the image asks for a dynamic linker");
    if (ph.p_type == PT_TLS) return fail("thread-local storage is not supported");
    if (ph.p_type == PT_DYNAMIC) {
      if (dynamic) return fail("more than one dynamic section");
      dynamic = ph;
    }
    if (ph.p_type != PT_LOAD) continue;
    // The memory size may exceed the file size, and the difference is zero-filled data. The
    // opposite has no meaning and is refused.
    if (ph.p_filesz > ph.p_memsz || !inside(ph.p_offset, ph.p_filesz, file.size()))
      return fail("a loadable segment lies outside the file");
    if (!inside(ph.p_vaddr, ph.p_memsz, kMaxImageSpan)) return fail("the image is too large");
    // This holds for each segment only; two segments may still share a page, which protect_image
    // handles.
    if ((ph.p_flags & PF_X) && (ph.p_flags & PF_W)) return fail("a segment is both writable and executable");
    bool code = (ph.p_flags & PF_X) != 0;
    img.segments.push_back({ph.p_vaddr, ph.p_offset, ph.p_filesz, ph.p_memsz, code});
    // Below kMaxImageSpan each, so no sum below can wrap.
    img.image_size = std::max(img.image_size, ph.p_vaddr + ph.p_memsz);
    if (code) {
      img.text_size += ph.p_filesz;
    } else {
      img.data_size += ph.p_filesz;
      // A segment with 0x300 bytes in the file and 0x500 in memory adds 0x200 here.
      img.bss_size += ph.p_memsz - ph.p_filesz;
    }
  }
  if (img.segments.empty()) return fail("no loadable segment");
  // With the first segment at address 0, each virtual address in the file is also an offset from
  // the load base.
  if (img.segments.front().vaddr != 0 || img.segments.front().file_offset != 0)
    return fail("the first segment must start the image with its header");

  Dynamic dyn;
  if (dynamic) {
    if (auto why = read_dynamic(file, dynamic->p_offset, dynamic->p_filesz, dyn)) return fail(*why);
  }
  if (auto why = read_relocations(file, dyn, img)) return fail(*why);
  if (auto why = read_sections(file, eh, img)) return fail(*why);

  img.entry = eh.e_entry;
  bool in_code = false;
  // Bit 0 of the entry selects Thumb, so it is cleared for the range test but kept in img.entry:
  // 0x1235 is tested as 0x1234.
  for (const auto& s : img.segments)
    in_code = in_code || (s.executable && (img.entry & ~1u) >= s.vaddr && (img.entry & ~1u) - s.vaddr < s.mem_size);
  if (!in_code) return fail("the entry point lies outside the image's code");
  img.file = std::move(file);
  return {std::move(img), {}};
}

// Both maps keep the first symbol of a repeated name or address, since emplace does not replace.
SymbolTable::SymbolTable(const std::vector<ElfSymbol>& symbols) {
  for (const auto& s : symbols) {
    by_name_.emplace(s.name, s);
    // Labels that are neither functions nor sized stay out of the address map, where they would
    // hide the function or object they lie in. They can still be found by name.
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

std::string SymbolTable::describe(std::uint32_t offset) const {
  // Finds the first symbol beyond the offset; the one before it is the nearest at or below. If
  // there is none before it, the offset has no name.
  auto it = by_addr_.upper_bound(offset);
  if (it == by_addr_.begin()) return {};
  --it;
  const auto& s = it->second;
  std::uint32_t delta = offset - s.value;
  // A sized object covers only its own bytes: at 0x100 with size 0x10, offset 0x10c gives "+0xc"
  // and 0x110 gives nothing. A function also names what follows it, up to the next symbol.
  if (s.size && delta >= s.size && !s.is_function) return {};
  if (delta == 0) return s.name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "+0x%x", delta);
  return s.name + buf;
}

}  // namespace phone
