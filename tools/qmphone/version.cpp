#include "tools/qmphone/version.h"

#ifndef QMPHONE_VERSION
#define QMPHONE_VERSION "0"
#endif

namespace qmphone {

// Written at build time (write_commit.cmake).
extern const char* const kBuildCommit;

std::string version_text() { return std::string("qmphone ") + QMPHONE_VERSION + ", built from " + kBuildCommit; }

}  // namespace qmphone
