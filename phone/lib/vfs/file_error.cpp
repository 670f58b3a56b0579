/*
 * Folds the host's errno values into the smaller set programs see. Unlisted values, zero included,
 * become kIo, so the result is never kNone.
 */
#include "phone/lib/vfs/file_error.h"

#include <cerrno>

namespace phone::vfs {

FileError error_from_errno(int host_errno) {
  switch (host_errno) {
    case ENOENT:
    case ENOTDIR:
    // On Linux, open() with O_NOFOLLOW reports a final symlink this way.
    case ELOOP:
      return FileError::kNotFound;
    case EEXIST:
      return FileError::kExists;
    case EACCES:
    case EPERM:
      return FileError::kAccess;
    case EISDIR:
      return FileError::kIsDirectory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::kNoSpace;
    case EROFS:
      return FileError::kReadOnly;
    case EMFILE:
    case ENFILE:
      return FileError::kTooManyOpen;
    case EINVAL:
      return FileError::kInvalid;
    default:
      return FileError::kIo;
  }
}

}  // namespace phone::vfs
