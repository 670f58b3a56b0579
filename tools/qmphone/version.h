// What --version prints: the runner's version and the commit it was built
// from, as the build found it.
#pragma once

#include <string>

namespace qmphone {

// "qmphone 0.1.0, built from commit 36c5657a1b2c (with local changes)"
std::string version_text();

}  // namespace qmphone
