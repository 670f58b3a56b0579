#include "tools/command_line/version.h"

#ifndef QM_TOOLS_VERSION
#define QM_TOOLS_VERSION "0"
#endif

namespace qm_command_line {

// Written at build time (write_commit.cmake).
extern const char* const kBuildCommit;

std::string version_text(std::string_view tool) {
  return std::string(tool) + " " + QM_TOOLS_VERSION + ", built from " + kBuildCommit;
}

}  // namespace qm_command_line
