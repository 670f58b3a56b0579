// The agent on a phone, logged in to the service peer on loopback, with
// marks for the figures: the guest instructions and service calls the
// agent's image spent between two points, and where a request cycle ends.
//
// It stands on the tests' agent fixture (settings, routing to the peer,
// starting the agent); a fixture's failed expectation is printed, and the
// benchmark that set it up reports an error instead of a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tests/agent_fixture.h"

namespace qmbench {

// Guest work of one program: what phone::Phone counts.
struct Tally {
  std::uint64_t instructions = 0;
  std::uint64_t service_calls = 0;

  Tally operator-(const Tally& o) const { return {instructions - o.instructions, service_calls - o.service_calls}; }
  Tally& operator+=(const Tally& o) {
    instructions += o.instructions;
    service_calls += o.service_calls;
    return *this;
  }
};

// A neutral UI message: no part of the agent or the phone gives code 2000 a
// meaning, so the daemon only passes it through its four steps.
inline constexpr std::int16_t kIgnoredMessage = 2000;

class AgentBench : public qmtest::AgentTest {
 public:
  using qmtest::AgentTest::Edits;

  AgentBench();

  // Settings with the peer's account (TIMEOUT 1) and the extra edits; the
  // agent started, logged in and through its first feed cycle. False (and
  // the reason in error()) when any of it failed. Counting, when asked for,
  // is on before the agent's first instruction: the CPU counts only code it
  // translates while counting is on.
  bool boot(const Edits& extra = {}, bool counting = true);
  const std::string& error() const { return error_; }

  using qmtest::AgentTest::agent;
  using qmtest::AgentTest::int_global;
  using qmtest::AgentTest::peer;
  using qmtest::AgentTest::phone;
  using qmtest::AgentTest::set_int_global;
  using qmtest::AgentTest::timer_left;
  std::int32_t call_agent(const std::string& fn, std::initializer_list<std::uint32_t> args = {}) {
    return call(agent(), fn, args);
  }
  // Another program's window above the idle screen (the gui probe image).
  bool cover_idle_screen();
  // n more resident state machines of another program (the phone probe's),
  // each offered every message.
  bool add_probe_machines(int n);
  // The phone probe's image started (once), or null.
  phone::Program* phone_probe();

  // The agent's figures since the last reset.
  Tally counts();
  void reset_counts() { phone().dispatcher().reset_counts(); }

  // One feed cycle, marked at both ends: from the refresh timer's call of
  // do_start_connection to the end of the message that ran Parsing. The
  // tally covers exactly that; false when the cycle did not end in time.
  bool feed_cycle(Tally& spent);
  // The same for a login cycle, started by calling do_start_connection with
  // mode 1; it ends with the login answer's message, whose Parsing already
  // starts the feed cycle (run to its end before returning).
  bool login_cycle(Tally& spent);
  // A whole poll: runs until the refresh timer has fired and its cycle has
  // ended.
  bool poll();

 private:
  void TestBody() override {}
  void on_message(const Message& m);
  bool run_to_mark(std::uint64_t max_ticks);
  bool fail(std::string why);

  std::string error_;
  phone::Program* phone_probe_ = nullptr;
  // The agent's refresh timer and connect_state, found once: the wait of a
  // poll asks for them at every step of the phone.
  std::uint32_t refresh_record_ = 0;
  std::uint32_t connect_state_ = 0;
  bool watching_ = false;  // the next end of a cycle sets the mark
  bool marked_ = false;
  Tally at_mark_;
};

// Figures as Google Benchmark counters: a total divided by the iterations.
void report_per_iteration(benchmark::State& state, const std::string& prefix, const Tally& total);

}  // namespace qmbench
