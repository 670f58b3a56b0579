// files: writes a note into a file, reads it back, and asks for a file that
// is not there, saying what happened at each step with PhoneLog. Then it
// unloads itself. It opens no window: main does the work and queues the
// release.
//
// Every file service writes the outcome into the error word it is given;
// the codes are file_error::Code (platform/file_errors.h). A drive can be
// missing, read-only or full: run it after `drive 0 read-only` in a script
// and the first step fails with file_error::kReadOnly.
#include "platform/file_errors.h"
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

// C linkage: the tests and a debugger find these by name.
constinit char note_path[] = "0:\\ZBin\\files-note.txt";
constinit char read_back[64] = {};
constinit int bytes_read = 0;

__attribute__((naked)) void FilesKiller() { asm volatile("b image_release"); }

static const char* error_name(unsigned err) {
  switch (err) {
    case file_error::kNotFound: return "not found";
    case file_error::kReadOnly: return "read-only drive";
    case file_error::kNoSpace: return "drive full";
    case file_error::kAccess: return "not allowed";
    default: return "other error";
  }
}

// Writes the note; 0, or -1 with the failure logged.
static int write_note() {
  char note[48];
  int length = FormatText(note, "note %i of the files example", 1);
  unsigned err = 0;
  int fd = FileOpen(note_path, kOpenWrite | kOpenCreate | kOpenTruncate, kModeRead | kModeWrite, &err);
  if (fd < 0) {
    PhoneLog("cannot create %s: %s (%u)", note_path, error_name(err), err);
    return -1;
  }
  int n = FileWrite(fd, note, static_cast<unsigned>(length), &err);
  if (n < 0) PhoneLog("cannot write %s: %s (%u)", note_path, error_name(err), err);
  else PhoneLog("wrote %i bytes to %s", n, note_path);
  FileClose(fd, &err);
  return n < 0 ? -1 : 0;
}

static void read_note() {
  unsigned err = 0;
  FileStatRecord stat = {};
  if (FileStat(note_path, &stat, &err) == 0) PhoneLog("%s holds %u bytes", note_path, stat.size);
  int fd = FileOpen(note_path, kOpenRead, 0, &err);
  if (fd < 0) {
    PhoneLog("cannot open %s: %s (%u)", note_path, error_name(err), err);
    return;
  }
  bytes_read = FileRead(fd, read_back, sizeof read_back - 1, &err);
  if (bytes_read >= 0) {
    read_back[bytes_read] = 0;
    PhoneLog("read back: %s", read_back);
  }
  FileClose(fd, &err);
}

int main() {
  if (write_note() == 0) read_note();
  unsigned err = 0;
  if (FileOpen("0:\\ZBin\\no-such-file.txt", kOpenRead, 0, &err) < 0)
    PhoneLog("a missing file: %s (%u)", error_name(err), err);
  RunInWorker(FilesKiller);
  return 0;
}

}  // extern "C"
