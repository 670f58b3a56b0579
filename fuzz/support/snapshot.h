// Runs each fuzz input in a copy of the process as it stands (fork), so
// every input starts from the same phone: booted, the agent started and
// logged in, without booting again. The child's coverage counters are
// handed back to the parent, where the fuzzer reads them.
#pragma once

#include <functional>
#include <string>

namespace fuzz {

// The finding of a run: empty when the input was handled well.
using Run = std::function<std::string()>;

// Runs `run` in a child; a finding, a crash, a sanitizer report or a child
// that does not end within `wall_seconds` aborts this process, which is
// how the fuzzer learns of it.
void run_in_snapshot(const Run& run, unsigned wall_seconds = 60);

}  // namespace fuzz
