// The phone's drives: each one a folder below the phone's root folder, "0:"
// being ROOT/0 and "4:" ROOT/4. Guest paths are looked up name by name
// without regard to letter case and never reach outside their drive folder,
// not even through a symlink. Anything refused fails like a missing file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phone/lib/vfs/drive_state.h"
#include "phone/lib/vfs/guest_path.h"

namespace phone::vfs {

struct FileInfo {
  std::uint64_t size = 0;
  bool is_dir = false;
};

// Where a guest path leads on the host.
struct Location {
  int drive = 0;
  std::filesystem::path host;
  bool exists = false;
};

class Drives {
 public:
  // Creates the drive folders that do not exist yet.
  explicit Drives(std::filesystem::path root, std::vector<int> drives = {0, 4});

  const std::filesystem::path& host_root() const { return root_; }
  std::filesystem::path drive_folder(int drive) const;

  bool known(int drive) const { return states_.contains(drive); }
  // The state of an unknown drive reads as missing.
  DriveState state(int drive) const;
  // Ignored for unknown drives.
  void set_state(int drive, const DriveState& state);
  void set_present(int drive, bool present);
  void set_read_only(int drive, bool read_only);
  // Full with no budget: nothing fits. With a budget: that many more bytes.
  void set_full(int drive, std::optional<std::uint64_t> budget = std::nullopt);
  void clear_full(int drive);

  // Bytes of a `want`-byte write that the drive state lets through, and the
  // accounting after the bytes were written.
  std::size_t write_allowance(int drive, std::size_t want) const;
  void consume_budget(int drive, std::size_t written);

  // The host path of an existing file or folder on a present drive.
  std::optional<std::filesystem::path> resolve(std::string_view guest_path) const;
  // Like resolve, but the last name may be missing: then the host path is
  // the one a new file would get, spelt as the guest spelt it.
  std::optional<Location> locate(std::string_view guest_path, bool may_be_new) const;
  // "D:\..." for a host path inside a drive folder, Windows-1251.
  std::optional<std::string> to_guest_path(const std::filesystem::path& host_path) const;
  std::optional<FileInfo> stat(std::string_view guest_path) const;

  // Setup helpers for the phone and tests. They ignore drive states but not
  // the path rules; missing folders on the way are created.
  bool write_file(std::string_view guest_path, std::span<const std::uint8_t> bytes);
  bool write_file(std::string_view guest_path, std::string_view bytes);
  std::optional<std::string> read_file(std::string_view guest_path) const;
  bool make_dirs(std::string_view guest_path);

 private:
  enum class Walk { kExisting, kMayBeNew, kMakeParents };

  std::optional<Location> walk(const GuestPath& path, Walk how) const;

  std::filesystem::path root_;
  std::map<int, DriveState> states_;
};

}  // namespace phone::vfs
