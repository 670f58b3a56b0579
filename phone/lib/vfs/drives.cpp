/*
 * Turns guest paths into host paths and does whole-file setup work on them. A path is parsed, then
 * walk() follows it from the drive's folder name by name, and its Walk mode decides what a missing
 * name means. locate(), and through it resolve() and stat(), first require the drive to be
 * present; write_file(), read_file() and make_dirs() go to walk() directly. The states_ map says
 * both which drives exist and what state they are in. write_allowance() is asked before a write,
 * and consume_budget() is told the result.
 */
#include "phone/lib/vfs/drives.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/vfs/host_names.h"

namespace phone::vfs {
namespace fs = std::filesystem;
namespace {

fs::file_type type_of(const fs::path& path) {
  std::error_code ec;
  return fs::status(path, ec).type();
}

// A path that names a folder must lead to an existing one, even where locate() would accept a
// missing last name.
bool names_folder_ok(const GuestPath& path, const Location& where) {
  return !path.names_folder || (where.exists && type_of(where.host) == fs::file_type::directory);
}

}  // namespace

Drives::Drives(fs::path root, std::vector<int> drives) : root_(std::move(root)) {
  for (int drive : drives) {
    // Drive numbers stay a single digit because to_guest_path() reads the drive from a
    // one-character folder name.
    if (drive < 0 || drive > 9) continue;
    states_[drive] = DriveState{};
    std::error_code ec;
    // A failure is not reported here; without the folder, walk() cannot canonicalize it and
    // refuses paths on that drive.
    fs::create_directories(drive_folder(drive), ec);
  }
}

fs::path Drives::drive_folder(int drive) const { return root_ / std::to_string(drive); }

DriveState Drives::state(int drive) const {
  const auto it = states_.find(drive);
  if (it == states_.end()) {
    DriveState missing;
    missing.present = false;
    return missing;
  }
  return it->second;
}

void Drives::set_state(int drive, const DriveState& state) {
  // The known() test keeps operator[] from adding an entry, which would bring a new drive into
  // being.
  if (known(drive)) states_[drive] = state;
}

void Drives::set_present(int drive, bool present) {
  if (known(drive)) states_[drive].present = present;
}

void Drives::set_read_only(int drive, bool read_only) {
  if (known(drive)) states_[drive].read_only = read_only;
}

void Drives::set_full(int drive, std::optional<std::uint64_t> budget) {
  if (!known(drive)) return;
  states_[drive].full = true;
  states_[drive].budget = budget;
}

void Drives::clear_full(int drive) {
  if (!known(drive)) return;
  states_[drive].full = false;
  states_[drive].budget.reset();
}

// Gives how much of the write may go ahead: with a budget of 30, a 100-byte request gets 30, and a
// later one gets 0 once consume_budget() has taken those 30 off.
std::size_t Drives::write_allowance(int drive, std::size_t want) const {
  const DriveState s = state(drive);
  if (!s.present || s.read_only) return 0;
  if (!s.full) return want;
  if (!s.budget) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(want, *s.budget));
}

void Drives::consume_budget(int drive, std::size_t written) {
  const auto it = states_.find(drive);
  if (it == states_.end() || !it->second.full || !it->second.budget) return;
  auto& budget = *it->second.budget;
  // Takes off no more than is left, since the unsigned budget would otherwise wrap to a huge
  // number.
  budget -= std::min<std::uint64_t>(budget, written);
}

// Although const, this creates folders on the host in kMakeParents mode. If "a" and "b" are both
// missing in 0:\a\b, kMakeParents creates "a" and returns the path of "b" with exists false, while
// kMayBeNew already gives up at "a". A path without components yields the drive folder itself.
std::optional<Location> Drives::walk(const GuestPath& path, Walk how) const {
  if (!known(path.drive)) return std::nullopt;
  std::error_code ec;
  // The drive folder is made canonical so that is_within() compares link targets with a path in
  // the same form.
  const fs::path top = fs::canonical(drive_folder(path.drive), ec);
  if (ec) return std::nullopt;

  Location where{.drive = path.drive, .host = top, .exists = true};
  const std::size_t count = path.components.size();
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const std::string& name = path.components[i];
    auto entry = find_entry(where.host, name);
    if (!entry) {
      const bool create_folder = how == Walk::kMakeParents && !last;
      if (!create_folder && !(last && how != Walk::kExisting)) return std::nullopt;
      fs::path fresh = where.host / cp1251_to_utf8(name);
      if (create_folder && !fs::create_directory(fresh, ec)) return std::nullopt;
      if (last) return Location{.drive = path.drive, .host = std::move(fresh), .exists = false};
      where.host = std::move(fresh);
      continue;
    }
    // Links are resolved at each step, so the next name is looked up in the real folder. A
    // dangling link fails in canonical(), and a target outside the drive folder is refused.
    if (fs::is_symlink(fs::symlink_status(*entry, ec))) {
      fs::path target = fs::canonical(*entry, ec);
      if (ec || !is_within(target, top)) return std::nullopt;
      entry = std::move(target);
    }
    // A file in the middle of a path ends the walk; only the last name may be something other than
    // a folder.
    if (!last && type_of(*entry) != fs::file_type::directory) return std::nullopt;
    where.host = std::move(*entry);
  }
  return where;
}

std::optional<Location> Drives::locate(std::string_view guest_path, bool may_be_new) const {
  const auto path = parse_guest_path(guest_path);
  // An unknown drive also reads as not present, so one test covers both cases.
  if (!path || !state(path->drive).present) return std::nullopt;
  auto where = walk(*path, may_be_new ? Walk::kMayBeNew : Walk::kExisting);
  if (!where || !names_folder_ok(*path, *where)) return std::nullopt;
  return where;
}

std::optional<fs::path> Drives::resolve(std::string_view guest_path) const {
  auto where = locate(guest_path, false);
  if (!where) return std::nullopt;
  return std::move(where->host);
}

std::optional<std::string> Drives::to_guest_path(const fs::path& host_path) const {
  std::error_code ec;
  // Both paths are resolved the same way, so links in either do not spoil the comparison; the weak
  // form also accepts a host path whose end does not exist yet.
  const fs::path root = fs::weakly_canonical(root_, ec);
  if (ec) return std::nullopt;
  const fs::path host = fs::weakly_canonical(host_path, ec);
  if (ec) return std::nullopt;
  const fs::path relative = host.lexically_relative(root);
  auto part = relative.begin();
  if (relative.empty() || part == relative.end()) return std::nullopt;

  const std::string drive_name = part->string();
  // With root /r, /r/0/a/b gives "0/a/b" and passes. A path outside the root starts with "..", and
  // the root itself gives "."; both fail here.
  if (drive_name.size() != 1 || drive_name[0] < '0' || drive_name[0] > '9') return std::nullopt;
  const int drive = drive_name[0] - '0';
  if (!known(drive)) return std::nullopt;

  std::vector<std::string> names;
  for (++part; part != relative.end(); ++part) {
    const std::string name = part->string();
    if (name.empty() || name == ".") continue;
    const auto guest = guest_name_of(name);
    // A backslash is legal in a host name but would read as two names in a guest path.
    if (name == ".." || !guest || guest->find('\\') != std::string::npos) return std::nullopt;
    names.push_back(*guest);
  }
  return format_guest_path(drive, names);
}

std::optional<FileInfo> Drives::stat(std::string_view guest_path) const {
  const auto host = resolve(guest_path);
  if (!host) return std::nullopt;
  std::error_code ec;
  const auto status = fs::status(*host, ec);
  if (ec) return std::nullopt;
  if (status.type() == fs::file_type::directory) return FileInfo{.size = 0, .is_dir = true};
  // FIFOs, devices and the like are reported as missing.
  if (status.type() != fs::file_type::regular) return std::nullopt;
  const auto size = fs::file_size(*host, ec);
  if (ec) return std::nullopt;
  return FileInfo{.size = size, .is_dir = false};
}

bool Drives::write_file(std::string_view guest_path, std::span<const std::uint8_t> bytes) {
  return write_file(guest_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool Drives::write_file(std::string_view guest_path, std::string_view bytes) {
  const auto path = parse_guest_path(guest_path);
  if (!path || path->names_folder || path->components.empty()) return false;
  // Parent folders made here stay even if the write then fails.
  const auto where = walk(*path, Walk::kMakeParents);
  if (!where || (where->exists && type_of(where->host) != fs::file_type::regular)) return false;
  std::ofstream out(where->host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows only after this. A failed open also
  // sets the fail state tested below.
  out.close();
  return !out.fail();
}

std::optional<std::string> Drives::read_file(std::string_view guest_path) const {
  const auto path = parse_guest_path(guest_path);
  if (!path || path->names_folder) return std::nullopt;
  const auto where = walk(*path, Walk::kExisting);
  if (!where || type_of(where->host) != fs::file_type::regular) return std::nullopt;
  std::ifstream in(where->host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool Drives::make_dirs(std::string_view guest_path) {
  const auto path = parse_guest_path(guest_path);
  if (!path) return false;
  const auto where = walk(*path, Walk::kMakeParents);
  if (!where) return false;
  std::error_code ec;
  // walk() has made the parents but leaves the last folder to the caller. An existing folder
  // counts as success, an existing file does not.
  if (!where->exists) fs::create_directory(where->host, ec);
  return !ec && type_of(where->host) == fs::file_type::directory;
}

}  // namespace phone::vfs
