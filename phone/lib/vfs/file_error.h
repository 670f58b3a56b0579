// The value a file service leaves in the program's error word: the codes are
// the platform's (platform/file_errors.h), shared with the programs.
#pragma once

#include "platform/file_errors.h"

namespace phone::vfs {

using FileError = ::file_error::Code;

// Maps a host errno from a failed system call.
FileError error_from_errno(int host_errno);

}  // namespace phone::vfs
