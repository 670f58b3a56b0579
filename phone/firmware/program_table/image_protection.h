// Maps a loaded image's pages from its program headers: code read and
// execute, data read and write. A page that holds both (an image linked
// without its data on a page of its own) keeps both. The span must be read
// and write when it is called.
#pragma once

#include <cstdint>
#include <span>

#include "phone/machine/cpu.h"
#include "phone/firmware/program_table/elf_image.h"

namespace phone {

void protect_image(Cpu& cpu, std::uint32_t base, std::uint32_t span, std::span<const ElfSegment> segments);

}  // namespace phone
