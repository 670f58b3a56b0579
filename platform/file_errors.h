// The codes a file service writes into the program's error word (*err) when
// it fails: FileOpen, FileRead, FileWrite, FileClose, FileSeek, FileStat.
// A service that succeeds leaves kNone there. The numbers are the host's
// errno values of the same meaning, so that a trace reads familiarly.
//
//   unsigned err = 0;
//   if (FileOpen(path, kOpenRead, kModeRead, &err) < 0 && err == file_error::kNotFound) ...
#pragma once

#include <cstdint>

namespace file_error {

enum Code : std::uint32_t {
  kNone = 0,
  kNotFound = 2,       // no such file or folder, or a path the phone refuses
  kIo = 5,             // the drive failed the operation
  kBadHandle = 9,      // not an open descriptor of the calling program
  kAccess = 13,        // the file may not be opened so
  kExists = 17,        // kOpenExclusive, and the file is there
  kIsDirectory = 21,   // the path is a folder
  kInvalid = 22,       // a bad flag, origin or position
  kTooManyOpen = 24,   // the program has the most files open it may have
  kNoSpace = 28,       // the drive is full
  kReadOnly = 30,      // the drive is read-only
};

}  // namespace file_error
