// A finding's own line, "finding: WHY". It goes to the error stream, and is
// appended to the file that QM_FUZZ_FINDINGS names: libFuzzer's -fork keeps
// only its jobs' "ERROR:" lines, so fuzz/run.sh shows what was found from
// that file. Safe in a signal handler.
#pragma once

namespace fuzz {

inline constexpr const char* kFindingsFileVariable = "QM_FUZZ_FINDINGS";

void report_finding(const char* why);

}  // namespace fuzz
