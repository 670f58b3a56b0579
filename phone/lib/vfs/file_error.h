// The value a file service leaves in the program's error word. Programs only
// test it against zero; the numbers follow the host's errno values so that a
// trace reads familiarly.
#pragma once

#include <cstdint>

namespace phone::vfs {

enum class FileError : std::uint32_t {
  kNone = 0,
  kNotFound = 2,
  kIo = 5,
  kBadHandle = 9,
  kAccess = 13,
  kExists = 17,
  kIsDirectory = 21,
  kInvalid = 22,
  kTooManyOpen = 24,
  kNoSpace = 28,
  kReadOnly = 30,
};

// Maps a host errno from a failed system call.
FileError error_from_errno(int host_errno);

}  // namespace phone::vfs
