// The loader against malformed images: every field that bounds a read or a
// write, at the values that wrap 32-bit sums. Each image is refused with its
// reason, nothing of it is mapped, and the phone goes on.
#include <elf.h>
#include <gmock/gmock.h>

#include <functional>

#include "phone/firmware/program_table/elf_image.h"
#include "tests/phone_fixture.h"

using ::testing::HasSubstr;

namespace qmtest {
namespace {

// A real image with helpers to find and change its fields in place.
class ImageEdit {
 public:
  // Keeps its own copy of the bytes, so a test can edit one image and start the next case from the
  // same good one.
  explicit ImageEdit(std::string bytes) : b_(std::move(bytes)) {}
  std::string& bytes() { return b_; }

  // Copies through memcpy, so off needs no alignment. Nothing checks it against the size: the
  // caller must pass an offset with the whole field inside the image.
  std::uint32_t u32(std::size_t off) const {
    std::uint32_t v;
    std::memcpy(&v, b_.data() + off, 4);
    return v;
  }
  std::uint16_t u16(std::size_t off) const {
    std::uint16_t v;
    std::memcpy(&v, b_.data() + off, 2);
    return v;
  }
  // The setters change bytes in place and never the length, so offsets found earlier still point
  // at the same fields.
  void set32(std::size_t off, std::uint32_t v) { std::memcpy(b_.data() + off, &v, 4); }
  void set16(std::size_t off, std::uint16_t v) { std::memcpy(b_.data() + off, &v, 2); }

  // Returns a copy read afresh from the bytes: lookups see header edits made before them, and
  // changing the copy does not change the image.
  Elf32_Ehdr header() const {
    Elf32_Ehdr eh;
    std::memcpy(&eh, b_.data(), sizeof eh);
    return eh;
  }
  // File offset of the n-th program header of the type.
  std::size_t phdr(std::uint32_t type, int nth = 0) const {
    auto eh = header();
    for (int i = 0; i < eh.e_phnum; ++i) {
      std::size_t at = eh.e_phoff + i * sizeof(Elf32_Phdr);
      // p_type is the first field, so the word at the header's start is its type. nth is lowered
      // only on a match: with nth 1, the first PT_LOAD takes it to 0 and the second is returned.
      if (u32(at) == type && nth-- == 0) return at;
    }
    // The lookups throw when nothing matches, so a case stops instead of editing bytes at a
    // made-up offset.
    throw std::runtime_error("no such program header");
  }
  std::size_t shdr(std::uint32_t type) const {
    auto eh = header();
    for (int i = 0; i < eh.e_shnum; ++i) {
      std::size_t at = eh.e_shoff + i * sizeof(Elf32_Shdr);
      // sh_type is the second field of a section header, so unlike in phdr() its offset has to be
      // added.
      if (u32(at + offsetof(Elf32_Shdr, sh_type)) == type) return at;
    }
    throw std::runtime_error("no such section");
  }
  // File offset of the dynamic entry with the tag.
  std::size_t dyn(std::int32_t tag) const {
    // An entry is 8 bytes, the tag and then its value, so callers add 4 to the result to reach the
    // value. The walk relies on the segment's p_offset and p_filesz, so look entries up before
    // editing those two fields.
    std::size_t ph = phdr(PT_DYNAMIC);
    std::uint32_t off = u32(ph + offsetof(Elf32_Phdr, p_offset)), size = u32(ph + offsetof(Elf32_Phdr, p_filesz));
    for (std::uint32_t p = off; p < off + size; p += sizeof(Elf32_Dyn))
      if (static_cast<std::int32_t>(u32(p)) == tag) return p;
    throw std::runtime_error("no such dynamic entry");
  }
  // The string table that holds the symbols' names.
  std::size_t symbol_names() const {
    auto eh = header();
    // The result is the file offset of the table's section header, not of the names; add kShOffset
    // to reach the field that locates them. sh_link is a section index: with a link of 5 the
    // header is at e_shoff + 5 * 40.
    return eh.e_shoff + u32(shdr(SHT_SYMTAB) + offsetof(Elf32_Shdr, sh_link)) * sizeof(Elf32_Shdr);
  }
  // The entry starts with the offset to relocate, and its type is the byte at +4, which is why the
  // relocation cases write at those two places.
  std::size_t first_reloc() const { return u32(shdr(SHT_REL) + offsetof(Elf32_Shdr, sh_offset)); }
  // File offset of the first named function symbol in the symbol table.
  std::size_t first_function_symbol() const {
    std::size_t sh = shdr(SHT_SYMTAB);
    std::uint32_t off = u32(sh + offsetof(Elf32_Shdr, sh_offset)), size = u32(sh + offsetof(Elf32_Shdr, sh_size));
    for (std::uint32_t p = off; p < off + size; p += sizeof(Elf32_Sym)) {
      Elf32_Sym s;
      std::memcpy(&s, b_.data() + p, sizeof s);
      // An undefined symbol has no place in this image, and a name offset of 0 means no name,
      // while the tests edit the symbol's place and look it up by name.
      if (ELF32_ST_TYPE(s.st_info) == STT_FUNC && s.st_shndx != SHN_UNDEF && s.st_name) return p;
    }
    throw std::runtime_error("no function symbol");
  }

 private:
  std::string b_;
};

// One way to spoil a good image. The reason is a part of the expected error text, and both the
// loader and the parser alone must give it.
struct Malformed {
  const char* name;
  std::function<void(ImageEdit&)> edit;
  const char* reason;
};

// Offsets within one header, to be added to the file offset that phdr(), shdr() or symbol_names()
// returns.
constexpr auto kPOffset = offsetof(Elf32_Phdr, p_offset);
constexpr auto kPVaddr = offsetof(Elf32_Phdr, p_vaddr);
constexpr auto kPFilesz = offsetof(Elf32_Phdr, p_filesz);
constexpr auto kPMemsz = offsetof(Elf32_Phdr, p_memsz);
constexpr auto kPFlags = offsetof(Elf32_Phdr, p_flags);
constexpr auto kShOffset = offsetof(Elf32_Shdr, sh_offset);
constexpr auto kShSize = offsetof(Elf32_Shdr, sh_size);
constexpr auto kShLink = offsetof(Elf32_Shdr, sh_link);

// Builds the table only; the edits run later, each on a fresh copy of the probe image. An edit can
// change what the next lookup finds: the row without a loadable segment repeats one statement,
// because once the first PT_LOAD has become PT_NOTE, the same lookup finds the second.
std::vector<Malformed> malformed_images() {
  // Values near 2^32 are chosen so that a 32-bit sum would look valid: e_phoff 0xFFFFFFF0 plus one
  // 32-byte header wraps to 0x10, well inside the file. The entry sizes miss by one: 31 for a
  // 32-byte program header, 41 for a 40-byte section header.
  std::vector<Malformed> t = {
      // Header fields.
      {"phentsize", [](ImageEdit& e) { e.set16(offsetof(Elf32_Ehdr, e_phentsize), 31); }, "bad program headers"},
      {"phnum 0", [](ImageEdit& e) { e.set16(offsetof(Elf32_Ehdr, e_phnum), 0); }, "bad program headers"},
      {"phnum 0xffff", [](ImageEdit& e) { e.set16(offsetof(Elf32_Ehdr, e_phnum), 0xFFFF); }, "bad program headers"},
      {"phoff wraps", [](ImageEdit& e) { e.set32(offsetof(Elf32_Ehdr, e_phoff), 0xFFFFFFF0); }, "truncated program headers"},
      {"phoff past the end", [](ImageEdit& e) { e.set32(offsetof(Elf32_Ehdr, e_phoff), e.bytes().size() - 40); },
       "truncated program headers"},
      {"shoff wraps", [](ImageEdit& e) { e.set32(offsetof(Elf32_Ehdr, e_shoff), 0xFFFFFFF0); }, "truncated section headers"},
      {"shnum 0xffff", [](ImageEdit& e) { e.set16(offsetof(Elf32_Ehdr, e_shnum), 0xFFFF); }, "bad section headers"},
      {"shentsize", [](ImageEdit& e) { e.set16(offsetof(Elf32_Ehdr, e_shentsize), 41); }, "bad section headers"},
      {"entry wraps", [](ImageEdit& e) { e.set32(offsetof(Elf32_Ehdr, e_entry), 0xFFFFFFFF); }, "entry point"},
      {"entry in data", [](ImageEdit& e) { e.set32(offsetof(Elf32_Ehdr, e_entry), e.u32(e.phdr(PT_LOAD, 1) + kPVaddr)); },
       "entry point"},
      // Program headers.
      {"load offset wraps", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + kPOffset, 0xFFFFFFF0); }, "outside the file"},
      {"load filesz wraps", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + kPFilesz, 0xFFFFFFFC);
                                               // p_memsz is raised too, because a p_filesz above
                                               // p_memsz is refused with the same reason, and the
                                               // row could then pass without the wrap being tested.
                                               e.set32(e.phdr(PT_LOAD, 1) + kPMemsz, 0xFFFFFFFC); }, "outside the file"},
      {"load filesz over memsz", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + kPMemsz, 0); }, "outside the file"},
      {"load vaddr wraps", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + kPVaddr, 0xFFFFF000); }, "too large"},
      {"load memsz wraps", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + kPMemsz, 0xFFFFFFFF); }, "too large"},
      {"writable code", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 0) + kPFlags, PF_R | PF_W | PF_X); },
       "both writable and executable"},
      {"first segment not at 0", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 0) + kPVaddr, 16); }, "first segment"},
      {"no loadable segment", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 0), PT_NOTE); e.set32(e.phdr(PT_LOAD, 0), PT_NOTE); },
       "no loadable segment"},
      {"interpreter", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1), PT_INTERP); }, "dynamic linker"},
      // The dynamic segment.
      {"dynamic offset wraps", [](ImageEdit& e) { e.set32(e.phdr(PT_DYNAMIC) + kPOffset, 0xFFFFFFF8); }, "dynamic section lies outside"},
      {"dynamic past the end", [](ImageEdit& e) { e.set32(e.phdr(PT_DYNAMIC) + kPOffset, e.bytes().size() - 8);
                                                  // With 16 bytes starting 8 before the end, the first
                                                  // entry fits and the second lies wholly past the
                                                  // file.
                                                  e.set32(e.phdr(PT_DYNAMIC) + kPFilesz, 16); }, "dynamic section lies outside"},
      {"RELSZ wraps", [](ImageEdit& e) { e.set32(e.dyn(DT_RELSZ) + 4, 0xFFFFFFF8); }, "relocations lie outside"},
      {"REL wraps", [](ImageEdit& e) { e.set32(e.dyn(DT_REL) + 4, 0xFFFFFFFC); }, "relocations lie outside"},
      {"RELSZ odd", [](ImageEdit& e) { e.set32(e.dyn(DT_RELSZ) + 4, e.u32(e.dyn(DT_RELSZ) + 4) - 4); }, "relocation table size"},
      {"RELENT", [](ImageEdit& e) { e.set32(e.dyn(DT_RELENT) + 4, 12); }, "relocation entry size"},
      {"RELSZ without REL", [](ImageEdit& e) { e.set32(e.dyn(DT_REL), DT_DEBUG); }, "without a table address"},
      {"NEEDED", [](ImageEdit& e) { e.set32(e.dyn(DT_RELENT), DT_NEEDED); }, "shared library"},
      {"two dynamic headers", [](ImageEdit& e) { e.set32(e.phdr(PT_LOAD, 1) + 0, PT_DYNAMIC); }, "more than one dynamic"},
      // Relocations.
      {"reloc offset 0xfffffffc", [](ImageEdit& e) { e.set32(e.first_reloc(), 0xFFFFFFFC); }, "relocation lies outside"},
      {"reloc offset wraps by 1", [](ImageEdit& e) { e.set32(e.first_reloc(), 0xFFFFFFFF); }, "relocation lies outside"},
      {"reloc type", [](ImageEdit& e) { e.bytes()[e.first_reloc() + 4] = R_ARM_ABS32; }, "only relative relocations"},
      // Sections and symbols.
      {"symtab offset wraps", [](ImageEdit& e) { e.set32(e.shdr(SHT_SYMTAB) + kShOffset, 0xFFFFFFF0); }, "symbol table lies outside"},
      {"symtab size wraps", [](ImageEdit& e) { e.set32(e.shdr(SHT_SYMTAB) + kShSize, 0xFFFFFFF0); }, "symbol table lies outside"},
      {"strtab offset wraps", [](ImageEdit& e) { e.set32(e.symbol_names() + kShOffset, 0xFFFFFFFF); }, "names lie outside"},
      {"symtab link", [](ImageEdit& e) { e.set32(e.shdr(SHT_SYMTAB) + kShLink, 0xFFFF); }, "no string table"},
      {"symbol name wraps", [](ImageEdit& e) { e.set32(e.first_function_symbol() + offsetof(Elf32_Sym, st_name), 0xFFFFFFFF); },
       "name lies outside"},
      {"init array", [](ImageEdit& e) { e.set32(e.shdr(SHT_SYMTAB) + offsetof(Elf32_Shdr, sh_type), SHT_INIT_ARRAY); },
       "constructors"},
  };
  // The walk over the dynamic entries once looped for ever at these sizes.
  for (std::uint32_t size = 0xFFFFFFF8; size != 0; ++size) {
    // Adds eight rows, for sizes 0xFFFFFFF8 to 0xFFFFFFFF; the next increment wraps to 0 and ends
    // the loop. The size is captured by value because the edit runs after the loop is over.
    t.push_back({"dynamic size near 2^32",
                 [size](ImageEdit& e) { e.set32(e.phdr(PT_DYNAMIC) + kPFilesz, size); }, "dynamic section lies outside"});
  }
  return t;
}

class PhoneLoader : public PhoneTest {
 protected:
  // Opening the stream cuts an older file of that name, so every case can reuse one name. The
  // stream is a temporary, closed at the end of its statement, so the bytes are written out before
  // the path is returned.
  std::string write(const std::string& name, const std::string& bytes) {
    fs::create_directories(root_ / "0" / "ZBin");
    std::ofstream(root_ / "0" / "ZBin" / name, std::ios::binary) << bytes;
    return "0:\\ZBin\\" + name;
  }
  static std::string probe_bytes() {
    std::ifstream in(image_file("phone_probe"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(PhoneLoader, RefusesEachMalformedImageWithItsReasonAndMapsNothing) {
  const std::string good = probe_bytes();
  for (const auto& m : malformed_images()) {
    SCOPED_TRACE(m.name);
    // A fresh copy for each row keeps one row's damage from causing the refusal of the next.
    ImageEdit e(good);
    m.edit(e);
    auto r = phone().start_program(write("bad.elf", e.bytes()));
    EXPECT_EQ(r.program, nullptr);
    EXPECT_THAT(r.error, HasSubstr(m.reason));
    // The parser alone gives the same answer, so the fuzz target sees it too.
    auto parsed = phone::parse_elf_image(std::vector<std::uint8_t>(e.bytes().begin(), e.bytes().end()));
    EXPECT_FALSE(parsed.image);
    EXPECT_THAT(parsed.error, HasSubstr(m.reason));
  }
  EXPECT_TRUE(phone().programs().empty());
  // A refusal is told only through the returned error; the fault log stays empty.
  EXPECT_TRUE(phone().log().faults().empty());
  // Nothing was reserved: the good image takes the first address, and runs.
  auto& p = start("phone_probe");
  EXPECT_EQ(p.base, phone::layout::kImageBase);
  EXPECT_EQ(call(p, "probe_entries"), 132 * 1000 + 176);
}

TEST_F(PhoneLoader, AcceptsFieldsAtTheirLastValidValues) {
  const std::string good = probe_bytes();
  // Takes the end of the second loadable segment, its address plus its memory size, as the size of
  // the image.
  auto size_of_image = [](ImageEdit& e) {
    std::size_t ph = e.phdr(PT_LOAD, 1);
    return e.u32(ph + kPVaddr) + e.u32(ph + kPMemsz);
  };
  // A symbol past the image is not kept; the rest of the image loads.
  auto first_function_name = [&](ImageEdit& e) {
    // Finds the same symbol after an edit as before it, because the search does not look at
    // st_value or st_size, the only symbol fields these cases change.
    std::size_t s = e.first_function_symbol();
    std::size_t names = e.u32(e.symbol_names() + kShOffset);
    return std::string(e.bytes().c_str() + names + e.u32(s + offsetof(Elf32_Sym, st_name)));
  };
  // These images are parsed but not started. The relocation case picks the last aligned word that
  // fits: a size of 0x1236 gives 0x1232, rounded down to 0x1230, while a word at 0x1234 would end
  // past the image.
  const std::vector<std::pair<const char*, std::function<void(ImageEdit&)>>> cases = {
      {"symbol value wraps",
       [](ImageEdit& e) { e.set32(e.first_function_symbol() + offsetof(Elf32_Sym, st_value), 0xFFFFFFF0); }},
      {"symbol size wraps",
       [](ImageEdit& e) { e.set32(e.first_function_symbol() + offsetof(Elf32_Sym, st_size), 0xFFFFFFFF); }},
      {"reloc in the image's last word",
       [&](ImageEdit& e) { e.set32(e.first_reloc(), (size_of_image(e) - 4) & ~3u); }},
      {"symbol ending at the image's end",
       [&](ImageEdit& e) {
         std::size_t s = e.first_function_symbol();
         // Bit 0 of an ARM function's value marks Thumb code and is not part of its address. With
         // an image size of 0x2000 and a value of 0x101 the size becomes 0x1F00, ending exactly at
         // 0x2000; with the bit left in, it would end one byte short.
         e.set32(s + offsetof(Elf32_Sym, st_size), size_of_image(e) - (e.u32(s + offsetof(Elf32_Sym, st_value)) & ~1u));
       }},
      {"dynamic section without its end marker, to the file's end",
       [](ImageEdit& e) {
         // Looked up first, since the tag it searches for is overwritten below.
         std::size_t null = e.dyn(DT_NULL);
         std::size_t ph = e.phdr(PT_DYNAMIC);
         e.set32(null, DT_DEBUG);
         // Ends the segment right after the former end marker, so only the size can stop a walk
         // over the entries: a marker at 0x1078 in a segment at 0x1000 gives 0x80 bytes, 16
         // entries.
         e.set32(ph + kPFilesz, null + 8 - e.u32(ph + kPOffset));
       }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    ImageEdit e(good);
    edit(e);
    auto parsed = phone::parse_elf_image(std::vector<std::uint8_t>(e.bytes().begin(), e.bytes().end()));
    ASSERT_TRUE(parsed.image) << parsed.error;
    // The expectation hangs on the case's name: only "symbol value wraps" and "symbol size wraps"
    // match, and their symbol must be missing from the table. Renaming a case can turn its check
    // around.
    bool wraps = std::string(name).starts_with("symbol") && std::string(name).ends_with("wraps");
    phone::SymbolTable symbols(parsed.image->symbols);
    EXPECT_EQ(symbols.find(first_function_name(e)).has_value(), !wraps);
  }
}

}  // namespace
}  // namespace qmtest
