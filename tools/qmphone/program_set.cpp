/*
 * Decides which program images go on the phone, reads and checks them on the host, then writes
 * them to the phone's drive. Names are validated before files are opened, and collect_programs
 * gathers the whole set before install_program_files writes any of it, so a bad image is reported
 * with the phone untouched. Failures travel as text: in a variant beside the result, or as an
 * optional string where empty means success.
 */
#include "tools/qmphone/program_set.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "phone/firmware/program_table/elf_image.h"
#include "phone/lib/vfs/drives.h"
#include "phone/phone.h"
#include "tools/qmphone/install.h"
#include "tools/qmphone/options.h"

namespace qmphone {

namespace fs = std::filesystem;

namespace {

// Program images are tens of kilobytes; the phone's image space is a few MiB.
constexpr std::uintmax_t kLargestImage = 4u << 20;

bool is_own(std::string_view name) {
  return std::find(std::begin(kOwnPrograms), std::end(kOwnPrograms), name) != std::end(kOwnPrograms);
}

// Spelled out as ASCII ranges, so the answer does not depend on the locale as isalnum's would.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::variant<ProgramFile, std::string> read_program(const std::string& name, const fs::path& from) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return "no program image " + from.string();
  const auto size = fs::file_size(from, ec);
  if (ec) return "cannot read " + from.string() + ": " + ec.message();
  // Checked before the read, so an oversized file is never pulled into memory. Exactly 4 MiB
  // (4194304 bytes) still passes.
  if (size > kLargestImage) return from.string() + " is too large for a program image";
  std::ifstream in(from, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return "cannot read " + from.string();
  // The loader's own check, so the run never starts with an image it refuses.
  auto parsed = phone::parse_elf_image(bytes);
  if (!parsed.image) return from.string() + " is not a program image the phone can load: " + parsed.error;
  return ProgramFile{name, from, std::move(bytes)};
}

}  // namespace

std::variant<std::vector<std::string>, std::string> parse_program_list(std::string_view text) {
  std::vector<std::string> names;
  if (text == "none") return names;
  std::size_t at = 0;
  // The <= lets an empty last item be seen: in "qmopen," the second round starts at 7, the size of
  // the text, and finds an empty name, which is refused. Empty text fails the same way. After a
  // plain "qmopen" the position is 7 against a size of 6, and the loop ends.
  while (at <= text.size()) {
    auto comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string name(text.substr(at, comma - at));
    if (!is_own(name))
      return "unknown program '" + name + "': use a list of qmagent and qmopen, or 'none'";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = comma + 1;
  }
  return names;
}

std::optional<std::string> program_name_of(const fs::path& file) {
  // The comparison is case-sensitive, and only the last extension is removed: "a.b.elf" leaves
  // "a.b", whose dot is then refused.
  if (file.extension() != ".elf") return std::nullopt;
  const std::string stem = file.stem().string();
  if (stem.empty() || stem.size() > 32 || !std::all_of(stem.begin(), stem.end(), name_char)) return std::nullopt;
  return stem;
}

std::optional<std::string> check_install_name(const fs::path& file) {
  if (program_name_of(file)) return std::nullopt;
  return "--install " + file.string() + ": a program's file is NAME.elf, NAME of up to 32 letters, digits, '_' or '-'";
}

std::vector<std::string> program_names(const RunOptions& options) {
  std::vector<std::string> names = options.programs;
  // Files with an unusable name are skipped silently and repeated names are kept; collect_programs
  // is where both become errors.
  for (const auto& f : options.install)
    if (auto n = program_name_of(f)) names.push_back(*n);
  return names;
}

std::variant<std::vector<ProgramFile>, std::string> collect_programs(const RunOptions& options) {
  std::vector<ProgramFile> files;
  // Own and installed programs share this check, because two of one name would be written to the
  // same path on the phone.
  auto add = [&](const std::string& name, const fs::path& from) -> std::optional<std::string> {
    for (const auto& f : files)
      if (f.name == name) return "two programs named " + name + ": " + f.from.string() + " and " + from.string();
    auto r = read_program(name, from);
    if (auto* why = std::get_if<std::string>(&r)) return *why;
    files.push_back(std::move(std::get<ProgramFile>(r)));
    return std::nullopt;
  };
  for (const auto& name : options.programs) {
    // The hint is chosen by the opening words of read_program's message, so the two texts must
    // change together.
    if (auto why = add(name, options.images / (name + ".elf")))
      return *why + (why->starts_with("no program image") ? " (build the project first, or pass --images DIR)" : "");
  }
  for (const auto& file : options.install) {
    // Must precede the next call, which dereferences the name without testing it.
    if (auto why = check_install_name(file)) return *why;
    if (auto why = add(*program_name_of(file), file)) return *why;
  }
  return files;
}

std::optional<std::string> install_program_files(phone::Phone& phone, const std::vector<ProgramFile>& programs) {
  // Stops at the first failed write; files written before it stay on the phone.
  for (const auto& p : programs) {
    const std::string guest = std::string(kProgramFolder) + p.name + ".elf";
    if (!phone.drives().write_file(guest, std::span<const std::uint8_t>(p.bytes)))
      return "cannot write " + guest + " on the phone";
  }
  // The agent writes its settings into ZBin\etc\, which a phone has.
  for (const char* dir : {"0:\\ZBin\\etc", "4:\\ZBin\\etc"})
    if (!phone.drives().make_dirs(dir)) return std::string("cannot create ") + dir + " on the phone";
  return std::nullopt;
}

}  // namespace qmphone
