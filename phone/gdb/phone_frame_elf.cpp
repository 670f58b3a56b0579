#include "phone/gdb/phone_frame_elf.h"

#include <elf.h>

#include <cstring>
#include <string_view>

namespace phone::gdb {

namespace {

// DWARF call frame instructions and registers used here.
constexpr std::uint8_t kCfaDefCfa = 0x0c;
constexpr std::uint8_t kCfaUndefined = 0x07;
constexpr std::uint8_t kCfaNop = 0x00;
constexpr std::uint8_t kRegSp = 13;
constexpr std::uint8_t kRegLr = 14;

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put32(std::string& out, std::uint32_t v) { put(out, v); }

// One .debug_frame entry: its length word, then the body padded with
// no-ops to whole words.
void put_entry(std::string& out, std::string body) {
  while ((body.size() + 4) % 4 != 0) body += static_cast<char>(kCfaNop);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
}

std::string debug_frame(std::uint32_t start, std::uint32_t size) {
  std::string out;
  std::string cie;
  put32(cie, 0xffffffffu);  // a CIE
  cie += '\x01';            // version
  cie += '\0';              // no augmentation
  cie += '\x04';            // code alignment: ARM instructions
  cie += '\x7c';            // data alignment: -4
  cie += static_cast<char>(kRegLr);
  // On entry the frame's address is sp itself: the phone pushed nothing.
  cie += {static_cast<char>(kCfaDefCfa), static_cast<char>(kRegSp), '\0'};
  put_entry(out, cie);

  std::string fde;
  put32(fde, 0);  // its CIE, at offset 0
  put32(fde, start);
  put32(fde, size);
  // No caller: the frame that the phone's call started is the outermost.
  fde += {static_cast<char>(kCfaUndefined), static_cast<char>(kRegLr)};
  put_entry(out, fde);
  return out;
}

}  // namespace

std::string phone_frame_elf(std::uint32_t trap, std::uint32_t trap_instruction) {
  const std::uint32_t start = phone_frame_start(trap);
  enum Section { kNull, kText, kFrame, kSymtab, kStrtab, kShstrtab, kCount };
  const std::string_view section_names[kCount] = {"", ".text", ".debug_frame", ".symtab", ".strtab", ".shstrtab"};

  std::string shstrtab(1, '\0');
  std::uint32_t name_at[kCount] = {};
  for (int i = 1; i < kCount; ++i) {
    name_at[i] = static_cast<std::uint32_t>(shstrtab.size());
    shstrtab.append(section_names[i]);
    shstrtab += '\0';
  }
  // "$a" marks ARM code for the debugger; the function is the name it shows.
  std::string strtab(1, '\0');
  const auto arm_mark = static_cast<std::uint32_t>(strtab.size());
  strtab += "$a";
  strtab += '\0';
  const auto function = static_cast<std::uint32_t>(strtab.size());
  strtab += kPhoneFrameName;
  strtab += '\0';

  std::string symtab;
  put(symtab, Elf32_Sym{});
  std::string text;
  put32(text, 0);  // never run: no call returns to it
  put32(text, trap_instruction);
  const auto text_size = static_cast<std::uint32_t>(text.size());
  put(symtab, Elf32_Sym{arm_mark, start, 0, ELF32_ST_INFO(STB_LOCAL, STT_NOTYPE), STV_DEFAULT, kText});
  put(symtab, Elf32_Sym{function, start, text_size, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), STV_DEFAULT, kText});

  // Layout: header, one program header, then the sections' bytes, then the
  // section headers.
  std::string body;
  std::uint32_t offset[kCount] = {}, size[kCount] = {};
  const std::size_t head = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
  auto place = [&](Section s, const std::string& bytes) {
    while ((head + body.size()) % 4 != 0) body += '\0';
    offset[s] = static_cast<std::uint32_t>(head + body.size());
    size[s] = static_cast<std::uint32_t>(bytes.size());
    body += bytes;
  };
  place(kText, text);
  place(kFrame, debug_frame(start, text_size));
  place(kSymtab, symtab);
  place(kStrtab, strtab);
  place(kShstrtab, shstrtab);

  std::string out;
  Elf32_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_EXEC;
  eh.e_machine = EM_ARM;
  eh.e_version = EV_CURRENT;
  eh.e_entry = start;
  eh.e_phoff = sizeof(Elf32_Ehdr);
  eh.e_flags = EF_ARM_EABI_VER5;
  eh.e_ehsize = sizeof(Elf32_Ehdr);
  eh.e_phentsize = sizeof(Elf32_Phdr);
  eh.e_phnum = 1;
  eh.e_shentsize = sizeof(Elf32_Shdr);
  eh.e_shnum = kCount;
  eh.e_shstrndx = kShstrtab;
  std::string tail = body;
  while ((head + tail.size()) % 4 != 0) tail += '\0';
  eh.e_shoff = static_cast<Elf32_Off>(head + tail.size());
  put(out, eh);
  // The debugger places a listed image by its segments.
  put(out, Elf32_Phdr{PT_LOAD, offset[kText], start, start, text_size, text_size, PF_R | PF_X, 4});
  out += tail;

  put(out, Elf32_Shdr{});
  put(out, Elf32_Shdr{name_at[kText], SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, start, offset[kText], size[kText], 0,
                      0, 4, 0});
  put(out, Elf32_Shdr{name_at[kFrame], SHT_PROGBITS, 0, 0, offset[kFrame], size[kFrame], 0, 0, 4, 0});
  put(out, Elf32_Shdr{name_at[kSymtab], SHT_SYMTAB, 0, 0, offset[kSymtab], size[kSymtab], kStrtab, 2, 4,
                      sizeof(Elf32_Sym)});
  put(out, Elf32_Shdr{name_at[kStrtab], SHT_STRTAB, 0, 0, offset[kStrtab], size[kStrtab], 0, 0, 1, 0});
  put(out, Elf32_Shdr{name_at[kShstrtab], SHT_STRTAB, 0, 0, offset[kShstrtab], size[kShstrtab], 0, 0, 1, 0});
  return out;
}

}  // namespace phone::gdb
