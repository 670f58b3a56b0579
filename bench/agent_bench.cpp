#include "bench/agent_bench.h"

#include <exception>
#include <utility>

namespace qmbench {

namespace {

// A cycle against the loopback peer takes a few ticks; a watchdog retry
// would take RECONNECT_TIMEOUT seconds. Anything past this is a failure.
constexpr std::uint64_t kCycleTicks = 3 * qmtest::AgentTest::kTicksPerMinute;

}  // namespace

AgentBench::AgentBench() {
  // The figures are of the phone as users run it: the heap checker is a
  // tool of the tests and the fuzzers, and its memory hook costs time.
  phone().set_heap_check(false);
  phone().dispatcher().add_message_hook([this](const Message& m, std::uint32_t) { on_message(m); });
}

bool AgentBench::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool AgentBench::boot(const Edits& extra, bool counting) {
  write_settings(account_settings(extra));
  peer();
  phone().dispatcher().set_counting(counting);
  try {
    start_agent();
  } catch (const std::exception& e) {
    return fail(std::string("the agent did not start: ") + e.what());
  }
  if (!run_until_logged_in()) return fail("the agent did not log in to the peer");
  if (!run_polls(1)) return fail("the first feed cycle did not end");
  if (!phone().log().faults().empty()) return fail("the agent faulted: " + phone::format_fault(phone().log().faults().front()));
  // What the last cycle left to deliver (the socket's closing) is not
  // part of what a benchmark measures next.
  phone().settle();
  return true;
}

bool AgentBench::cover_idle_screen() {
  try {
    phone::Program& probe = start("gui_probe");
    call(probe, "probe_open", {0});
  } catch (const std::exception& e) {
    return fail(std::string("the gui probe did not start: ") + e.what());
  }
  phone().settle();
  return true;
}

phone::Program* AgentBench::phone_probe() {
  if (phone_probe_) return phone_probe_;
  try {
    phone_probe_ = &start("phone_probe");
  } catch (const std::exception& e) {
    fail(std::string("the phone probe did not start: ") + e.what());
  }
  return phone_probe_;
}

bool AgentBench::add_probe_machines(int n) {
  phone::Program* probe = phone_probe();
  if (!probe) return false;
  for (int i = 0; i < n; ++i) call(*probe, "probe_create_machine", {0});
  phone().settle();
  return true;
}

Tally AgentBench::counts() {
  auto c = phone().dispatcher().counts(agent().id);
  return {c.instructions, c.service_calls};
}

void AgentBench::on_message(const Message& m) {
  if (!watching_ || !agent_) return;
  if (m.code != kMsgSocketEvent || m.data0.addr != static_cast<std::uint32_t>(kSockRemoteClosed)) return;
  if (static_cast<std::int32_t>(m.data1.addr) != int_global("sock")) return;
  watching_ = false;
  // Queued before anything this message queues, so it runs right after the
  // message's handling (Parsing included) and before the next cycle's
  // create_connect.
  phone().dispatcher().queue_worker_host([this] {
    at_mark_ = counts();
    marked_ = true;
  });
}

bool AgentBench::run_to_mark(std::uint64_t max_ticks) {
  watching_ = true;
  marked_ = false;
  bool done = phone().run_until([&] { return marked_; }, max_ticks);
  watching_ = false;
  return done;
}

bool AgentBench::feed_cycle(Tally& spent) {
  auto left = timer_left("refresh");
  if (!left) return fail("refresh is not armed between polls");
  // Everything before the timer's tick runs uncounted.
  if (*left > 1) phone().run_for(*left - 1);
  reset_counts();
  if (!run_to_mark(kCycleTicks)) return fail("a feed cycle did not end");
  spent = at_mark_;
  return true;
}

bool AgentBench::login_cycle(Tally& spent) {
  // The last socket's closing (event 143) is delivered now, uncounted.
  phone().settle();
  if (int_global("connect_state") != 0) return fail("a cycle is still in progress");
  set_int_global("mode", 1);
  reset_counts();
  call_agent("do_start_connection");
  if (!run_to_mark(kCycleTicks)) return fail("a login cycle did not end");
  spent = at_mark_;
  // The feed cycle its answer started runs to its end, uncounted.
  if (!run_polls(1)) return fail("the feed cycle after a login did not end");
  return true;
}

// As the fixture's run_polls(1), with the names looked up once: the day's
// figures are the phone's work, not the wait's.
bool AgentBench::poll() {
  if (!refresh_record_) {
    refresh_record_ = sym(agent(), "refresh");
    connect_state_ = sym(agent(), "connect_state");
  }
  const phone::TimerQueue& timers = phone().timers();
  const auto armed = timers.get(refresh_record_);
  const std::optional<std::uint64_t> before = armed ? std::optional(armed->expiry) : std::nullopt;
  const auto done = [&] {
    const auto t = timers.get(refresh_record_);
    return t && (!before || t->expiry != *before) && phone().memory().read<std::int32_t>(connect_state_) == 0;
  };
  if (!phone().run_until(done, kCycleTicks)) return fail("a poll did not end");
  return true;
}

void report_per_iteration(benchmark::State& state, const std::string& prefix, const Tally& total) {
  using benchmark::Counter;
  state.counters[prefix + "instructions"] = Counter(static_cast<double>(total.instructions), Counter::kAvgIterations);
  state.counters[prefix + "service_calls"] = Counter(static_cast<double>(total.service_calls), Counter::kAvgIterations);
}

}  // namespace qmbench
