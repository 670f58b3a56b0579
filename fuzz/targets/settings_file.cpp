// The agent's start with the input as its settings file: on drive 4, or on
// drive 0 with drive 4 empty (the first byte's low bit). The agent may open
// the settings editor or give up; it must not fault, leak or stop the clock.
#include "fuzz/support/agent_harness.h"
#include "fuzz/support/fuzz_bytes.h"
#include "fuzz/support/snapshot.h"
#include <filesystem>

#include "phone/lib/vfs/drives.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::harness(fuzz::Stage::kBooted);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = fuzz::harness(fuzz::Stage::kBooted);
  fuzz::run_in_snapshot([&]() -> std::string {
    fuzz::FuzzBytes in(data, size);
    bool drive0 = in.byte() & 1;
    auto file = in.rest();
    auto& drives = h.phone().drives();
    if (auto old = drives.resolve(fuzz::AgentHarness::kDrive4Settings)) std::filesystem::remove(*old);
    drives.write_file(drive0 ? fuzz::AgentHarness::kDrive0Settings : fuzz::AgentHarness::kDrive4Settings, file);
    if (!h.start_agent()) return "the agent did not start\n" + h.faults();
    h.phone().run_for(3 * h.kMinute);
    h.close_agent();
    return h.faults();
  });
  return 0;
}
