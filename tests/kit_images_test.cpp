// The program images as the kit's add_phone_program builds them: code and
// data in separate segments with the right flags, the data on a page of its
// own, debug information that is never loaded, and a checked twin of every
// image whose checks trap.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "phone/firmware/program_table/elf_image.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> images_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".elf") names.insert(e.path().filename().string());
  return names;
}

std::vector<Elf32_Phdr> program_headers(const std::vector<std::uint8_t>& f) {
  Elf32_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  std::vector<Elf32_Phdr> out(eh.e_phnum);
  for (unsigned i = 0; i < eh.e_phnum; ++i)
    std::memcpy(&out[i], f.data() + eh.e_phoff + i * sizeof(Elf32_Phdr), sizeof(Elf32_Phdr));
  return out;
}

// The flags of the section of that name, or nothing when there is none.
std::optional<std::uint32_t> section_flags(const std::vector<std::uint8_t>& f, std::string_view name) {
  Elf32_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  auto header = [&](unsigned i) {
    Elf32_Shdr sh;
    std::memcpy(&sh, f.data() + eh.e_shoff + i * sizeof(Elf32_Shdr), sizeof sh);
    return sh;
  };
  const Elf32_Shdr names = header(eh.e_shstrndx);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const Elf32_Shdr sh = header(i);
    if (reinterpret_cast<const char*>(f.data() + names.sh_offset + sh.sh_name) == name) return sh.sh_flags;
  }
  return std::nullopt;
}

// The undefined instruction GCC plants for a failed check (udf #0).
constexpr std::uint32_t kTrapWord = 0xe7f000f0;

std::size_t traps_in_code(const std::vector<std::uint8_t>& f) {
  std::size_t n = 0;
  for (const auto& ph : program_headers(f)) {
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    for (std::uint32_t off = ph.p_offset; off + 4 <= ph.p_offset + ph.p_filesz; off += 4) {
      std::uint32_t w;
      std::memcpy(&w, f.data() + off, 4);
      n += w == kTrapWord;
    }
  }
  return n;
}

TEST(KitImages, CodeIsReadExecuteAndDataReadWriteFromItsOwnPage) {
  for (const fs::path dir : {fs::path(QM_IMAGE_DIR), fs::path(QM_CHECKED_IMAGE_DIR)}) {
    const auto names = images_in(dir);
    ASSERT_TRUE(names.contains("qmagent.elf") && names.contains("qmopen.elf") && names.contains("hello.elf")) << dir;
    for (const auto& name : names) {
      SCOPED_TRACE((dir / name).string());
      const auto f = bytes_of(dir / name);
      ASSERT_TRUE(phone::parse_elf_image(f).image) << phone::parse_elf_image(f).error;
      std::vector<Elf32_Phdr> loads;
      for (const auto& ph : program_headers(f))
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
      ASSERT_EQ(loads.size(), 2u);
      EXPECT_EQ(loads[0].p_flags, PF_R | PF_X);
      EXPECT_EQ(loads[0].p_vaddr, 0u);
      EXPECT_EQ(loads[0].p_offset, 0u) << "the header starts the code";
      EXPECT_EQ(loads[1].p_flags, PF_R | PF_W);
      EXPECT_EQ(loads[1].p_vaddr % 4096, 0u);
      EXPECT_GE(loads[1].p_vaddr, loads[0].p_vaddr + loads[0].p_memsz);
      // No gap in the file: the data follows the code within a few bytes.
      EXPECT_LT(loads[1].p_offset - loads[0].p_filesz, 16u);
      // Line tables and types for the debugger, in sections the phone never loads.
      for (const char* debug : {".debug_info", ".debug_line"}) {
        const auto flags = section_flags(f, debug);
        ASSERT_TRUE(flags) << "no " << debug;
        EXPECT_EQ(*flags & SHF_ALLOC, 0u) << debug;
      }
    }
  }
}

TEST(KitImages, EveryImageHasACheckedTwinWhoseChecksTrap) {
  EXPECT_EQ(images_in(QM_IMAGE_DIR), images_in(QM_CHECKED_IMAGE_DIR));
  for (const char* name : {"qmagent.elf", "qmopen.elf", "hello.elf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(traps_in_code(bytes_of(fs::path(QM_IMAGE_DIR) / name)), 0u);
  }
  // The agent indexes arrays and shifts counters: its checked build must
  // carry checks, each ending in the trap.
  EXPECT_GT(traps_in_code(bytes_of(fs::path(QM_CHECKED_IMAGE_DIR) / "qmagent.elf")), 10u);
}

}  // namespace
