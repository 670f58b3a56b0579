// The agent in the phone, fed the input as its feed answer, cut into reads.
// A finding: any fault the phone reports, an agent that stops polling, or a
// phone that stops moving its clock.
#include "fuzz/support/agent_harness.h"
#include "fuzz/support/fuzz_bytes.h"
#include "fuzz/support/snapshot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::harness(fuzz::Stage::kLoggedIn);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = fuzz::harness(fuzz::Stage::kLoggedIn);
  fuzz::run_in_snapshot([&]() -> std::string {
    h.server().plan_next(fuzz::split_answer(data, size));
    // The next poll takes the answer; the one after gets a good one again.
    if (!h.requests_within(2 * h.kMinute)) return "the agent did not poll\n" + h.faults();
    h.phone().run_for(h.kMinute / 2);
    if (!h.requests_within(3 * h.kMinute)) return "the agent stopped polling after the answer\n" + h.faults();
    h.close_agent();
    return h.faults();
  });
  return 0;
}
