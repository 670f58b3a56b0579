#include "tools/qmphone/output_buffering.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qmphone {

int buffering_for(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || ::isatty(fd)) return _IOLBF;
  return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? _IOFBF : _IOLBF;
}

void choose_stdout_buffering() {
  // Standard error stays tied to std::cout, so its lines still come after
  // the timeline's before them when both go to one file.
  std::setvbuf(stdout, nullptr, buffering_for(STDOUT_FILENO), 0);
}

}  // namespace qmphone
