#include "fuzz/support/finding_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// Read once at start: getenv is not safe in a signal handler.
const char* const findings_file = std::getenv(kFindingsFileVariable);

}  // namespace

void report_finding(const char* why) {
  // One write each, so lines of processes running at once do not mix.
  char line[1024] = "finding: ";
  const std::size_t prefix = std::strlen(line);
  std::size_t n = std::strlen(why);
  if (n > sizeof line - prefix - 1) n = sizeof line - prefix - 1;
  std::memcpy(line + prefix, why, n);
  for (std::size_t i = prefix; i < prefix + n; ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';  // one finding, one line
  line[prefix + n] = '\n';
  const std::size_t size = prefix + n + 1;
  [[maybe_unused]] auto written = write(2, line, size);
  if (!findings_file || !*findings_file) return;
  const int fd = open(findings_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  written = write(fd, line, size);
  close(fd);
}

}  // namespace fuzz
