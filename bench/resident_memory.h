// The bench process's resident memory, for figures that should stay flat.
#pragma once

#include <unistd.h>

#include <fstream>

namespace qmbench {

inline double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace qmbench
