// Loading program images and releasing them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "phone/lib/text/cp1251.h"
#include "phone/image_protection.h"
#include "phone/phone.h"

namespace phone {

namespace {

std::optional<std::vector<std::uint8_t>> read_host_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// Gives the name that find_program matches: 0:\ZBin\qmagent.elf becomes qmagent, and a path
// without a backslash is taken whole.
std::string stem_of(std::string_view guest_path) {
  auto slash = guest_path.rfind('\\');
  std::string name(slash == std::string_view::npos ? guest_path : guest_path.substr(slash + 1));
  auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return cp1251_to_utf8(name);
}

}  // namespace

// Rounds up to whole pages and moves image_next_ forward; with 0x1000-byte pages, 0x1234 bytes
// take 0x2000. The mask works only for a page size that is a power of two. A request that does not
// fit returns 0 and leaves image_next_ alone, so a smaller image may still load.
std::uint32_t Phone::reserve_image_span(std::uint32_t bytes) {
  std::uint32_t span = (bytes + layout::kPageSize - 1) & ~(layout::kPageSize - 1);
  // Released images keep their addresses, so a stale pointer into one is
  // always a fault and never lands in a newer program.
  if (image_next_ + span > layout::kImageEnd) return 0;
  std::uint32_t base = image_next_;
  image_next_ += span;
  return base;
}

Phone::StartResult Phone::load_program(std::string_view guest_path) {
  auto host = resolve_path(guest_path);
  if (!host) return {nullptr, "no such file: " + cp1251_to_utf8(guest_path)};
  auto bytes = read_host_file(*host);
  if (!bytes) return {nullptr, "cannot read " + cp1251_to_utf8(guest_path)};
  auto parsed = parse_elf_image(std::move(*bytes));
  // Only this failure is logged here; a missing or unreadable file and a full image range are told
  // through the result's error text alone.
  if (!parsed.image) {
    std::string why = cp1251_to_utf8(guest_path) + " is not a program image the phone can load: " + parsed.error;
    log_.add("loader", why);
    return {nullptr, why};
  }
  ElfImage& img = *parsed.image;
  std::uint32_t base = reserve_image_span(img.image_size);
  if (!base) return {nullptr, "no room left for program images"};

  auto p = std::make_unique<Program>();
  // The id marks the owner of heap blocks, timers, state machines and messages; unload and
  // finish_releases look them up by it.
  p->id = next_program_id_++;
  p->name = stem_of(guest_path);
  p->guest_path = std::string(guest_path);
  p->base = base;
  p->size = img.image_size;
  // Must round exactly as reserve_image_span does, since unload blocks p.span bytes and the next
  // image starts right after them.
  p->span = (img.image_size + layout::kPageSize - 1) & ~(layout::kPageSize - 1);
  p->entry = base + img.entry;
  p->text_size = img.text_size;
  p->data_size = img.data_size;
  p->bss_size = img.bss_size;
  p->symbols = SymbolTable(img.symbols);

  // Segments at their addresses, the rest (bss and gaps) zero, then the
  // relocations: the base added to every listed word.
  mem_.fill(base, 0, p->span);
  // Offsets refer to img.file, so parsed has to stay alive until the copies are done.
  for (const auto& s : img.segments) {
    mem_.write_bytes(base + s.vaddr, {img.file.data() + s.file_offset, s.file_size});
  }
  for (std::uint32_t off : img.relative_relocs) {
    mem_.write<std::uint32_t>(base + off, mem_.read<std::uint32_t>(base + off) + base);
  }
  protect_image(cpu_, base, p->span, img.segments);
  char where[64];
  std::snprintf(where, sizeof where, " at 0x%08x, %u bytes", base, img.image_size);
  log_.add("loader", "loaded " + p->name + where);
  programs_.push_back(std::move(p));
  return {programs_.back().get(), {}};
}

// The result tells only whether the load worked: what main returns is dropped. The worker task is
// drained before the caller gets the program.
Phone::StartResult Phone::start_program(std::string_view guest_path) {
  auto r = load_program(guest_path);
  if (!r.program) return r;
  Program& p = *r.program;
  call(p.entry, {0, 0}, "main", Task::kUi);
  drain_worker();
  return r;
}

// Searches from the newest entry back, so a program loaded twice is found in its latest copy.
// Released entries match too.
Program* Phone::find_program(std::string_view name) {
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it)
    if ((*it)->name == name) return it->get();
  return nullptr;
}

Program* Phone::program_by_id(int id) {
  for (const auto& p : programs_)
    if (p->id == id) return p.get();
  return nullptr;
}

// Compares against size, not span: an address in the unused tail of the last page belongs to no
// program.
Program* Phone::program_at(std::uint32_t addr) {
  for (const auto& p : programs_)
    if (p->live && p->contains(addr)) return p.get();
  return nullptr;
}

// Only marks the program, as the code asking may still be running inside the image.
void Phone::request_release(Program& p) { p.release_pending = true; }

void Phone::finish_releases() {
  for (const auto& p : programs_) {
    if (!p->live || !p->release_pending) continue;
    // A message the program posted may point into its image (a request
    // record, a name): the image stays until the UI task has delivered it.
    bool waiting = std::any_of(ui_queue_.begin(), ui_queue_.end(), [&](const QueuedMessage& q) { return q.sender == p->id; });
    if (!waiting) unload(*p);
  }
}

// Clearing live first takes the program out of program_at and keeps a later finish_releases from
// unloading it twice. The entry stays in programs_, so find_program and program_by_id can still
// return it.
void Phone::unload(Program& p) {
  p.release_pending = false;
  p.live = false;
  // What the program leaves behind is reported, then taken back.
  auto blocks = heap_.blocks_of(p.id);
  if (!blocks.empty()) {
    std::uint64_t bytes = 0;
    for (const auto& b : blocks) bytes += b.size;
    fault_at("left " + std::to_string(blocks.size()) + " heap blocks (" + std::to_string(bytes) +
                 " bytes) allocated at unload",
             0, p.id);
    report_leak_sites(p);
    // Guard damage is looked for while the blocks are still allocated, so this stays ahead of the
    // loop that frees them.
    for (const auto& b : heap_.damaged_blocks(p.id))
      fault_at("guard bytes of a block of " + std::to_string(b.size) + " bytes were overwritten", 0, p.id);
    for (const auto& b : blocks) heap_.free(b.addr);
  }
  if (std::size_t n = timers_.count(p.id)) {
    fault_at("left " + std::to_string(n) + " timers armed at unload", 0, p.id);
    timers_.stop_all_of(p.id);
  }
  auto machines = machines_.of_owner(p.id);
  if (!machines.empty()) {
    fault_at("left " + std::to_string(machines.size()) + " state machines running at unload", 0, p.id);
    machines_.drop_owner(p.id);
  }
  for (auto& hook : unload_hooks_) hook(p);
  // Queued calls into the image will find it released and are reported then.
  mem_.block(p.base, p.span);
  cpu_.set_accessible(p.base, p.span, false);
  log_.add("loader", "released " + p.name);
}

void Phone::add_unload_hook(std::function<void(Program&)> hook) { unload_hooks_.push_back(std::move(hook)); }

// Without a resolver no path resolves, and load_program answers "no such file".
std::optional<std::filesystem::path> Phone::resolve_path(std::string_view guest_path) {
  if (path_resolver_) return path_resolver_(guest_path);
  return std::nullopt;
}

}  // namespace phone
