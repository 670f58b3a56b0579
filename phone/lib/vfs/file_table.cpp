/*
 * Gives programs small file numbers for host files and carries out reads, writes and seeks on
 * them. open() asks Drives where a path leads, checks the drive and fills the lowest free slot;
 * the file number is the slot index plus one. read(), write() and seek() pass through usable(), so
 * they fail while the drive is removed. These calls and close() leave their outcome in
 * last_error_, kNone on success, and fail() sets it while supplying the -1.
 */
#include "phone/lib/vfs/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/phone_constants.h"

namespace phone::vfs {
namespace {

constexpr std::uint32_t kAccessMask = 0x3;
// Counts are returned as int, so one transfer may not exceed 2147483647 bytes.
constexpr std::size_t kMaxTransfer = std::numeric_limits<std::int32_t>::max();

bool is_regular(int host_fd) {
  struct stat st{};
  return ::fstat(host_fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A negative limit becomes an empty table, where every open() fails with kTooManyOpen.
FileTable::FileTable(Drives& drives, int max_open) : drives_(drives), slots_(std::max(max_open, 0)) {}

int FileTable::fail(FileError error) {
  last_error_ = error;
  return -1;
}

// File numbers start at 1: 3 means slots_[2], and 0, negative numbers or those past the table give
// null. The pointer is good only until that slot is reset.
const FileTable::OpenFile* FileTable::entry(int fd) const {
  if (fd < 1 || fd > static_cast<int>(slots_.size())) return nullptr;
  const auto& slot = slots_[fd - 1];
  return slot ? &*slot : nullptr;
}

// An open file whose drive is still there; a removed drive takes its open
// files with it until it comes back.
FileTable::OpenFile* FileTable::usable(int fd) {
  auto* file = const_cast<OpenFile*>(entry(fd));
  if (file == nullptr) {
    fail(FileError::kBadHandle);
    return nullptr;
  }
  if (!drives_.state(file->drive).present) {
    fail(FileError::kNotFound);
    return nullptr;
  }
  return file;
}

int FileTable::open(std::string_view guest_path, std::uint32_t flags, std::uint32_t /*mode*/, int owner) {
  // The slot is only picked here and filled at the very end, so a failed open() leaves the table
  // as it was.
  const auto slot = std::ranges::find_if(slots_, [](const auto& s) { return !s.has_value(); });
  if (slot == slots_.end()) return fail(FileError::kTooManyOpen);

  const std::uint32_t access = flags & kAccessMask;
  if (access != kOpenRead && access != kOpenWrite && access != kOpenReadWrite) return fail(FileError::kInvalid);
  const bool can_write = access != kOpenRead;
  const bool create = (flags & kOpenCreate) != 0;
  const bool truncate = (flags & kOpenTruncate) != 0;
  // The exclusive flag has no effect without create.
  const bool exclusive = create && (flags & kOpenExclusive) != 0;
  if (truncate && !can_write) return fail(FileError::kInvalid);

  const auto where = drives_.locate(guest_path, create);
  if (!where) return fail(FileError::kNotFound);
  if (where->exists && exclusive) return fail(FileError::kExists);
  // A read-only open can still create a file, so a missing target is refused here too. The kExists
  // test comes first and wins on a read-only drive.
  if ((can_write || !where->exists) && drives_.state(where->drive).read_only) return fail(FileError::kReadOnly);

  // locate() has already resolved links, so O_NOFOLLOW refuses a link found at the last name now.
  // O_CLOEXEC keeps the descriptor from programs the process may exec.
  int host_flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  host_flags |= access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  if (create) host_flags |= O_CREAT;
  if (exclusive) host_flags |= O_EXCL;
  if (truncate) host_flags |= O_TRUNC;
  if (flags & kOpenAppend) host_flags |= O_APPEND;

  UniqueFd host(::open(where->host.c_str(), host_flags, 0644));
  if (!host) return fail(error_from_errno(errno));
  // The host lets a folder be opened for reading, so the type is checked on the descriptor itself.
  if (!is_regular(host.get())) return fail(FileError::kIsDirectory);
  // Non-blocking only kept a stray FIFO from hanging the open.
  ::fcntl(host.get(), F_SETFL, ::fcntl(host.get(), F_GETFL) & ~O_NONBLOCK);

  *slot = OpenFile{.host = std::move(host),
                   .drive = where->drive,
                   .owner = owner,
                   .can_read = access != kOpenWrite,
                   .can_write = can_write};
  last_error_ = FileError::kNone;
  return static_cast<int>(slot - slots_.begin()) + 1;
}

int FileTable::read(int fd, std::span<std::uint8_t> out) {
  OpenFile* file = usable(fd);
  if (file == nullptr) return -1;
  if (!file->can_read) return fail(FileError::kAccess);
  out = out.first(std::min(out.size(), kMaxTransfer));
  std::size_t done = 0;
  // Repeats after short reads, so a count below the requested size means the end of the file was
  // reached; at the end the result is 0.
  while (done < out.size()) {
    const ssize_t n = ::read(file->host.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  last_error_ = FileError::kNone;
  return static_cast<int>(done);
}

int FileTable::write(int fd, std::span<const std::uint8_t> in) {
  OpenFile* file = usable(fd);
  if (file == nullptr) return -1;
  if (!file->can_write) return fail(FileError::kAccess);
  // Tested on each write because the drive may have turned read-only after the file was opened.
  if (drives_.state(file->drive).read_only) return fail(FileError::kReadOnly);
  // Must come before the allowance test, where zero allowed bytes means a full drive.
  if (in.empty()) {
    last_error_ = FileError::kNone;
    return 0;
  }
  const std::size_t allowed = std::min(drives_.write_allowance(file->drive, in.size()), kMaxTransfer);
  if (allowed == 0) return fail(FileError::kNoSpace);
  std::size_t done = 0;
  while (done < allowed) {
    const ssize_t n = ::write(file->host.get(), in.data() + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Charges the bytes really written, which may be fewer than were allowed.
  drives_.consume_budget(file->drive, done);
  if (done == 0) return fail(error_from_errno(errno));
  // A partial write returns its count and still sets an error: 100 bytes against a budget of 30
  // return 30 with kNoSpace.
  last_error_ = done < in.size() ? FileError::kNoSpace : FileError::kNone;
  return static_cast<int>(done);
}

int FileTable::seek(int fd, std::int32_t offset, int origin) {
  OpenFile* file = usable(fd);
  if (file == nullptr) return -1;
  int whence = 0;
  switch (origin) {
    case kSeekSet: whence = SEEK_SET; break;
    case kSeekCur: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: return fail(FileError::kInvalid);
  }
  // Remembered so that a seek that goes too far can be undone.
  const off_t before = ::lseek(file->host.get(), 0, SEEK_CUR);
  const off_t pos = ::lseek(file->host.get(), offset, whence);
  // A target before the start of the file fails without moving: from position 10, an offset of -20
  // leaves it at 10.
  if (pos < 0) return fail(FileError::kInvalid);
  // The position must fit the int result. The host has already moved by now, so the old position
  // is restored before failing.
  if (pos > std::numeric_limits<std::int32_t>::max()) {
    ::lseek(file->host.get(), before, SEEK_SET);
    return fail(FileError::kInvalid);
  }
  last_error_ = FileError::kNone;
  return static_cast<int>(pos);
}

int FileTable::close(int fd) {
  // Uses entry() rather than usable(), so a file can be closed even while its drive is removed.
  if (entry(fd) == nullptr) return fail(FileError::kBadHandle);
  // Destroys the OpenFile that holds the host descriptor and frees the number for a later open().
  slots_[fd - 1].reset();
  last_error_ = FileError::kNone;
  return 0;
}

std::optional<int> FileTable::owner_of(int fd) const {
  const OpenFile* file = entry(fd);
  if (file == nullptr) return std::nullopt;
  return file->owner;
}

int FileTable::open_count() const {
  return static_cast<int>(std::ranges::count_if(slots_, [](const auto& s) { return s.has_value(); }));
}

int FileTable::open_count(int owner) const {
  return static_cast<int>(
      std::ranges::count_if(slots_, [owner](const auto& s) { return s && s->owner == owner; }));
}

// Closes files whatever the state of their drive and leaves last_error_ untouched; an owner with
// no open files gives 0.
int FileTable::close_all(int owner) {
  int closed = 0;
  for (auto& slot : slots_) {
    if (slot && slot->owner == owner) {
      slot.reset();
      ++closed;
    }
  }
  return closed;
}

}  // namespace phone::vfs
