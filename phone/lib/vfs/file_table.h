// The open files behind FileOpen, FileRead, FileWrite, FileSeek and
// FileClose. Handles are small positive numbers; a bad handle, a refused
// path or a drive that does not allow the operation gives -1 and sets
// last_error(), which the services copy into the program's error word.
// Every open file belongs to an owner (a program id) so that what a program
// leaves open can be counted and closed when it unloads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_error.h"
#include "phone/lib/vfs/unique_fd.h"

namespace phone::vfs {

class FileTable {
 public:
  static constexpr int kDefaultMaxOpen = 32;

  explicit FileTable(Drives& drives, int max_open = kDefaultMaxOpen);
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // `flags` are the kOpen* bits of phone_constants.h. `mode` only says what
  // a created file would permit; files stay readable and writable here.
  int open(std::string_view guest_path, std::uint32_t flags, std::uint32_t mode, int owner);
  // Bytes read, 0 at the end of the file.
  int read(int fd, std::span<std::uint8_t> out);
  int write(int fd, std::span<const std::uint8_t> in);
  // origin: kSeekSet, kSeekCur or kSeekEnd. The new position.
  int seek(int fd, std::int32_t offset, int origin);
  int close(int fd);

  FileError last_error() const { return last_error_; }

  bool is_open(int fd) const { return entry(fd) != nullptr; }
  std::optional<int> owner_of(int fd) const;
  int open_count() const;
  int open_count(int owner) const;
  // Closes every file of the owner; the number closed.
  int close_all(int owner);
  int max_open() const { return static_cast<int>(slots_.size()); }

 private:
  struct OpenFile {
    UniqueFd host;
    int drive = 0;
    int owner = 0;
    bool can_read = false;
    bool can_write = false;
  };

  const OpenFile* entry(int fd) const;
  OpenFile* usable(int fd);
  int fail(FileError error);

  Drives& drives_;
  std::vector<std::optional<OpenFile>> slots_;
  FileError last_error_ = FileError::kNone;
};

}  // namespace phone::vfs
