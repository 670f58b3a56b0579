// The agent's start, with the input as its login answer, cut into reads
// (cookies, redirects, status lines). Later requests get good answers, and
// the agent must come to poll its feed.
#include "fuzz/support/agent_harness.h"
#include "fuzz/support/fuzz_bytes.h"
#include "fuzz/support/snapshot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::harness(fuzz::Stage::kBooted);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = fuzz::harness(fuzz::Stage::kBooted);
  fuzz::run_in_snapshot([&]() -> std::string {
    h.server().plan_next(fuzz::split_answer(data, size));
    if (!h.start_agent()) return "the agent did not start\n" + h.faults();
    h.phone().run_for(h.kMinute / 2);
    // After a bad login the agent tries again; it must get to its feed.
    bool fed = h.phone().run_until([&] {
      for (const auto& r : h.server().requests())
        if (r.starts_with("GET /feed.php")) return true;
      return false;
    }, 4 * h.kMinute);
    if (!fed) return "the agent never polled its feed after the login answer\n" + h.faults();
    h.close_agent();
    return h.faults();
  });
  return 0;
}
