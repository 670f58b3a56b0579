/*
 * Turns an ELF file into tables of functions and source lines sorted by address, then answers
 * lookups by offset with a binary search. read() collects the executable sections, then the
 * symbols, then walks the debug units for line rows and source functions; both of these are
 * checked against the sections, so the section pass has to come first. An image without debug
 * information still yields its function table. The lookups rely on the sorting done in read() and
 * return pointers into the object's own vectors, which must not outlive it.
 */
#include "tools/qmphone/profile/image_debug_info.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace qmphone {

namespace {

struct Range {
  std::uint64_t start, end;
};

bool in_code(const std::vector<Range>& code, std::uint64_t addr) {
  return std::any_of(code.begin(), code.end(), [&](const Range& r) { return addr >= r.start && addr < r.end; });
}

// Follows the entry's links to its declaration or abstract origin, so a method defined outside its
// class still finds the name given inside it. The text belongs to the Dwarf handle, so callers
// copy it before that closes.
const char* string_attr(Dwarf_Die* die, unsigned name) {
  Dwarf_Attribute attr;
  return dwarf_attr_integrate(die, name, &attr) ? dwarf_formstring(&attr) : nullptr;
}

// Every function with code, through namespaces and classes.
template <class F>
void each_subprogram(Dwarf_Die* parent, const F& f) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0) return;
  do {
    switch (dwarf_tag(&child)) {
      // A subprogram's own children are not visited, so functions nested in one are not reported.
      case DW_TAG_subprogram: f(&child); break;
      case DW_TAG_namespace:
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type: each_subprogram(&child, f); break;
      default: break;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

class FileNames {
 public:
  explicit FileNames(std::vector<std::string>& files) : files_(files) {}
  int id(const char* name) {
    // Normalizing first makes "src/./a.c" and "src/a.c" share one id.
    std::string path = std::filesystem::path(name ? name : "???").lexically_normal().string();
    // The size before the push is the index the new path is about to get; for a known path,
    // emplace keeps the old id.
    auto [it, added] = ids_.emplace(path, static_cast<int>(files_.size()));
    if (added) files_.push_back(path);
    return it->second;
  }

 private:
  std::vector<std::string>& files_;
  std::map<std::string, int> ids_;
};

}  // namespace

std::variant<ImageDebugInfo, std::string> ImageDebugInfo::read(const std::filesystem::path& image) {
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read " + image.string();
  // Declared before the Elf and Dwarf handles, so it is destroyed after them: the descriptor stays
  // open until both have let go of it.
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  // libelf refuses elf_begin until the version has been set.
  elf_version(EV_CURRENT);
  std::unique_ptr<Elf, int (*)(Elf*)> elf(elf_begin(fd, ELF_C_READ, nullptr), elf_end);
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return image.string() + " is not an ELF file";

  ImageDebugInfo info;
  info.image_ = image;
  std::size_t shstrndx = 0;
  if (elf_getshdrstrndx(elf.get(), &shstrndx) != 0) return image.string() + " has no section names";

  std::vector<Range> code;
  Elf_Scn* symtab = nullptr;
  Elf_Scn* dynsym = nullptr;
  for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn; scn = elf_nextscn(elf.get(), scn)) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh)) continue;
    if (sh.sh_type == SHT_SYMTAB) symtab = scn;
    if (sh.sh_type == SHT_DYNSYM) dynsym = scn;
    if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_EXECINSTR) != 0 && sh.sh_size > 0)
      code.push_back({sh.sh_addr, sh.sh_addr + sh.sh_size});
  }

  // The full symbol table names static functions too; a stripped image
  // still has the exported ones.
  if (Elf_Scn* scn = symtab ? symtab : dynsym) {
    GElf_Shdr sh;
    gelf_getshdr(scn, &sh);
    Elf_Data* data = elf_getdata(scn, nullptr);
    const std::size_t count = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
    for (std::size_t i = 0; data && i < count; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
      // Undefined symbols are functions of other images, and one of size zero covers no offset, so
      // function_at could never return it.
      if (GELF_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0 || sym.st_shndx == SHN_UNDEF) continue;
      const char* name = elf_strptr(elf.get(), sh.sh_link, sym.st_name);
      // On ARM, bit 0 of a function symbol marks Thumb code and is not part of the address: 0x8001
      // with size 0x10 becomes [0x8000, 0x8010).
      const auto start = static_cast<std::uint32_t>(sym.st_value & ~1ull);
      info.functions_.push_back({name ? name : "???", start, start + static_cast<std::uint32_t>(sym.st_size)});
    }
  }
  std::sort(info.functions_.begin(), info.functions_.end(),
            [](const Function& a, const Function& b) { return a.start < b.start; });
  // Aliases of one function: the first name stands for it.
  info.functions_.erase(std::unique(info.functions_.begin(), info.functions_.end(),
                                    [](const Function& a, const Function& b) { return a.start == b.start; }),
                        info.functions_.end());

  std::unique_ptr<Dwarf, int (*)(Dwarf*)> dwarf(dwarf_begin_elf(elf.get(), DWARF_C_READ, nullptr), dwarf_end);
  if (!dwarf) return info;
  FileNames files(info.files_);
  Dwarf_CU* cu = nullptr;
  Dwarf_Die cudie;
  std::uint8_t unit_type = 0;
  while (dwarf_get_units(dwarf.get(), cu, &cu, nullptr, &unit_type, &cudie, nullptr) == 0) {
    Dwarf_Lines* lines = nullptr;
    std::size_t n = 0;
    if (dwarf_getsrclines(&cudie, &lines, &n) == 0) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        Dwarf_Line* row = dwarf_onesrcline(lines, i);
        Dwarf_Line* next = dwarf_onesrcline(lines, i + 1);
        bool end_of_sequence = false;
        Dwarf_Addr at = 0, to = 0;
        int line = 0;
        // The row after an end of sequence starts unrelated code, so the gap between them must not
        // become a range.
        if (dwarf_lineendsequence(row, &end_of_sequence) != 0 || end_of_sequence) continue;
        if (dwarf_lineaddr(row, &at) != 0 || dwarf_lineaddr(next, &to) != 0 || dwarf_lineno(row, &line) != 0)
          continue;
        // Sections the linker dropped keep their rows, at addresses with no code.
        if (to <= at || line <= 0 || !in_code(code, at)) continue;
        info.lines_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(to),
                               files.id(dwarf_linesrc(row, nullptr, nullptr)), line});
      }
    }
    each_subprogram(&cudie, [&](Dwarf_Die* die) {
      Dwarf_Addr entry = 0;
      // Declarations and the abstract copies of inlined functions have no address and are left out
      // here.
      if (dwarf_lowpc(die, &entry) != 0 && dwarf_entrypc(die, &entry) != 0) return;
      if (!in_code(code, entry)) return;
      // The linkage name comes first, as it matches the mangled names of the symbol table; the
      // plain name is the fallback, as for C functions.
      const char* name = string_attr(die, DW_AT_linkage_name);
      if (!name) name = string_attr(die, DW_AT_MIPS_linkage_name);
      if (!name) name = string_attr(die, DW_AT_name);
      int line = 0;
      dwarf_decl_line(die, &line);
      info.source_functions_.push_back(
          {name ? name : "???", files.id(dwarf_decl_file(die)), line, static_cast<std::uint32_t>(entry)});
    });
  }
  std::sort(info.lines_.begin(), info.lines_.end(),
            [](const LineRange& a, const LineRange& b) { return a.start < b.start; });
  return info;
}

const ImageDebugInfo::Function* ImageDebugInfo::function_at(std::uint32_t offset) const {
  // Finds the first function starting after the offset and steps back one. With [0x100, 0x120) and
  // [0x140, 0x160), offset 0x130 lands on the first, whose end is below it, so a gap gives
  // nullptr.
  auto it = std::upper_bound(functions_.begin(), functions_.end(), offset,
                             [](std::uint32_t o, const Function& f) { return o < f.start; });
  if (it == functions_.begin()) return nullptr;
  --it;
  return offset < it->end ? &*it : nullptr;
}

const ImageDebugInfo::LineRange* ImageDebugInfo::line_at(std::uint32_t offset) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](std::uint32_t o, const LineRange& r) { return o < r.start; });
  if (it == lines_.begin()) return nullptr;
  --it;
  return offset < it->end ? &*it : nullptr;
}

}  // namespace qmphone
