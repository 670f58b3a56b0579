/*
 * Loads program images into guest memory, runs them, finds them by name, id or address, and takes
 * them back. load goes from the file through the parser to a reserved span, fills and protects it,
 * and records the Program in list_; start also calls the entry. Release has two stages:
 * request_release marks the program, and finish_releases unloads it once none of its messages
 * wait. A released Program stays in list_, marked not live, so that addresses in it can still be
 * named until its span is used again.
 */
#include "phone/firmware/program_table/program_table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "phone/lib/text/cp1251.h"
#include "phone/firmware/program_table/image_protection.h"
#include "phone/phone.h"

namespace phone {

namespace {

// Empty only when the file cannot be opened. An empty file gives an empty vector, which the parser
// then refuses as not ELF.
std::optional<std::vector<std::uint8_t>> read_host_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// Only the last dot is cut: "apps\tool.v2.elf" gives "tool.v2".
std::string stem_of(std::string_view guest_path) {
  auto slash = guest_path.rfind('\\');
  std::string name(slash == std::string_view::npos ? guest_path : guest_path.substr(slash + 1));
  auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return cp1251_to_utf8(name);
}

}  // namespace

ProgramTable::ProgramTable(Phone& phone)
    : phone_(phone), space_(layout::kImageBase, layout::kImageEnd, layout::kPageSize) {}

ProgramTable::StartResult ProgramTable::load(std::string_view guest_path) {
  auto host = resolve_path(guest_path);
  if (!host) return {nullptr, "no such file: " + cp1251_to_utf8(guest_path)};
  auto bytes = read_host_file(*host);
  if (!bytes) return {nullptr, "cannot read " + cp1251_to_utf8(guest_path)};
  auto parsed = parse_elf_image(std::move(*bytes));
  if (!parsed.image) {
    std::string why = cp1251_to_utf8(guest_path) + " is not a program image the phone can load: " + parsed.error;
    phone_.log().add("loader", why);
    return {nullptr, why};
  }
  ElfImage& img = *parsed.image;
  ImageSpace::Span span = space_.reserve(img.image_size);
  if (!span.base) return {nullptr, "no room left for program images"};
  std::uint32_t base = span.base;
  // Undoes what unload did to the span, and must come before the fill and the copies below.
  // Comparing the base is enough to find the old entry, because spans are never split.
  if (span.reused) {
    // The program released there goes from the table; its memory opens again.
    std::erase_if(list_, [&](const auto& q) { return !q->live && q->base == base; });
    phone_.memory().unblock(base, span.size);
    phone_.cpu().set_accessible(base, span.size, true);
  }

  auto p = std::make_unique<Program>();
  p->id = next_id_++;
  p->name = stem_of(guest_path);
  p->guest_path = std::string(guest_path);
  p->base = base;
  p->size = img.image_size;
  p->span = span.size;
  p->entry = base + img.entry;
  p->text_size = img.text_size;
  p->data_size = img.data_size;
  p->bss_size = img.bss_size;
  p->symbols = SymbolTable(img.symbols);
  p->checked = p->symbols.find(kCheckedImageMark).has_value();

  GuestMemory& mem = phone_.memory();
  // Segments at their addresses, the rest (bss and gaps) zero, then the
  // relocations: the base added to every listed word.
  mem.fill(base, 0, p->span);
  for (const auto& s : img.segments) {
    mem.write_bytes(base + s.vaddr, {img.file.data() + s.file_offset, s.file_size});
  }
  // A word holding 0x120 in an image loaded at 0x10000 becomes 0x10120. The segments must already
  // be in place, since the word's own content is the addend.
  for (std::uint32_t off : img.relative_relocs) {
    mem.write<std::uint32_t>(base + off, mem.read<std::uint32_t>(base + off) + base);
  }
  // Comes after all the writes, because it makes code pages read and execute, and needs the span
  // still read and write.
  protect_image(phone_.cpu(), base, p->span, img.segments);
  char where[64];
  std::snprintf(where, sizeof where, " at 0x%08x, %u bytes", base, img.image_size);
  phone_.log().add("loader", "loaded " + p->name + where);
  list_.push_back(std::move(p));
  // The program is already in list_, so the observer can look it up in the table.
  if (image_observer_) image_observer_(*list_.back(), true);
  return {list_.back().get(), {}};
}

// A failed load is returned as it is and nothing runs. Otherwise the entry is called on the UI
// task with two zero arguments, and the worker is drained before returning.
ProgramTable::StartResult ProgramTable::start(std::string_view guest_path) {
  auto r = load(guest_path);
  if (!r.program) return r;
  Program& p = *r.program;
  phone_.call(p.entry, {0, 0}, "main", Task::kUi);
  phone_.dispatcher().drain_worker();
  return r;
}

// Searches the newest first, so a program loaded again hides its earlier copies. It does not test
// `live`, so the result may be a released program.
Program* ProgramTable::find(std::string_view name) {
  for (auto it = list_.rbegin(); it != list_.rend(); ++it)
    if ((*it)->name == name) return it->get();
  return nullptr;
}

Program* ProgramTable::by_id(int id) {
  for (const auto& p : list_)
    if (p->id == id) return p.get();
  return nullptr;
}

Program* ProgramTable::at(std::uint32_t addr) {
  for (const auto& p : list_)
    if (p->live && p->contains(addr)) return p.get();
  return nullptr;
}

// The counterpart of at() for dead programs: it tells which one an address belonged to. The last
// match in the list wins.
Program* ProgramTable::released_at(std::uint32_t addr) {
  Program* gone = nullptr;
  for (const auto& q : list_)
    if (!q->live && q->contains(addr)) gone = q.get();
  return gone;
}

// Sets only the mark, so the image stays mapped and live until finish_releases runs.
void ProgramTable::request_release(Program& p) { p.release_pending = true; }

// unload leaves the entry in list_, so the walk can go on. An unload hook must not load a program,
// as that would change the list during this loop.
void ProgramTable::finish_releases() {
  for (const auto& p : list_) {
    if (!p->live || !p->release_pending) continue;
    // A message the program posted may point into its image (a request
    // record, a name): the image stays until the UI task has delivered it.
    if (!phone_.dispatcher().has_message_from(p->id)) unload(*p);
  }
}

// The program stops being live first, so at() no longer finds it while its leftovers are handled.
// The order below matters: report, free, run the hooks, and only then close the memory.
void ProgramTable::unload(Program& p) {
  p.release_pending = false;
  p.live = false;
  // What the program leaves behind is reported, then taken back.
  Heap& heap = phone_.heap();
  TimerQueue& timers = phone_.timers();
  MachineTable& machine_table = phone_.machines();
  auto blocks = heap.blocks_of(p.id);
  if (!blocks.empty()) {
    std::uint64_t bytes = 0;
    for (const auto& b : blocks) bytes += b.size;
    // The checker names each block's allocating call below; without it
    // the summary says how to have them.
    phone_.fault_at("left " + std::to_string(blocks.size()) + " heap blocks (" + std::to_string(bytes) +
                        " bytes) allocated at unload" +
                        (heap.checking() ? "" : "; --heap-check names each block's allocating site"),
                    0, p.id);
    phone_.report_leak_sites(p);
    for (const auto& b : heap.damaged_blocks(p.id))
      phone_.fault_at("guard bytes of a block of " + std::to_string(b.size) + " bytes were overwritten", 0, p.id);
    // Freed only after the leak sites and the damaged guard bytes are reported, as both reports
    // concern blocks the program still holds.
    for (const auto& b : blocks) heap.free(b.addr);
  }
  if (std::size_t n = timers.count(p.id)) {
    phone_.fault_at("left " + std::to_string(n) + " timers armed at unload", 0, p.id);
    timers.stop_all_of(p.id);
  }
  auto machines = machine_table.of_owner(p.id);
  if (!machines.empty()) {
    phone_.fault_at("left " + std::to_string(machines.size()) + " state machines running at unload", 0, p.id);
    machine_table.drop_owner(p.id);
  }
  // Hooks run while the image's memory is still open, so they can read from it.
  for (auto& hook : unload_hooks_) hook(p);
  // Queued calls into the image will find it released and are reported then.
  phone_.memory().block(p.base, p.span);
  // Closes the span to the processor and drops code translated from it, so that a later program at
  // this base does not run old code.
  phone_.cpu().set_accessible(p.base, p.span, false);
  phone_.cpu().forget_code(p.base, p.span);
  // Returned only after it is closed, and by its span, not its image size, so that reserve can
  // hand out the same whole pages again.
  space_.release(p.base, p.span);
  phone_.log().add("loader", "released " + p.name);
  if (image_observer_) image_observer_(p, false);
}

void ProgramTable::add_unload_hook(std::function<void(Program&)> hook) { unload_hooks_.push_back(std::move(hook)); }

// Without a resolver no path is found, and load then answers "no such file".
std::optional<std::filesystem::path> ProgramTable::resolve_path(std::string_view guest_path) {
  if (path_resolver_) return path_resolver_(guest_path);
  return std::nullopt;
}

}  // namespace phone
