// Where a debugger's stops stand in the run, as counts of instructions, and
// what gdb's reverse step and continue ask of the run's history: a client
// of the stub's socket in a thread of its own, the phone's CPU in the
// test's, and a history that notes what it was asked and goes nowhere.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phone/gdb/cpu_debugger.h"
#include "phone/gdb/debug_session.h"
#include "phone/gdb/gdb_stub.h"
#include "phone/gdb/run_history.h"
#include "tests/phone_fixture.h"
#include "tests/rsp_client.h"

namespace qmtest {
namespace {

using phone::gdb::DebugSession;
using phone::gdb::Hit;

class NotedHistory : public phone::gdb::RunHistory {
 public:
  std::optional<std::string> refused;
  std::uint64_t start_at = 0;
  std::string found;  // what every search finds
  std::vector<std::uint64_t> searched;  // each search's `until`
  std::vector<std::uint64_t> went;      // each go_back's target
  std::vector<DebugSession> sessions;   // each go_back's session

  std::optional<std::string> refusal() override { return refused; }
  std::uint64_t start() override { return start_at; }
  Found search(std::uint64_t until, const std::string&) override {
    searched.push_back(until);
    return {refused, found};
  }
  [[noreturn]] void report(const std::string&) override { std::abort(); }
  std::string go_back(std::uint64_t target, const std::string& session, int connection) override {
    went.push_back(target);
    sessions.push_back(DebugSession::parse(session).value_or(DebugSession{}));
    EXPECT_GE(connection, 0);
    return "went nowhere";
  }
  void arrived() override {}
};

class GdbPositions : public PhoneTest {
 protected:
  // Runs `fn` of the image with a debugger whose client sends `packets`
  // in turn (the first stop is the one it connects to), and gives the
  // replies. `before` is called with the debugger before the call.
  std::vector<std::string> run(phone::Program& p, const std::string& fn, std::initializer_list<std::uint32_t> args,
                               const std::vector<std::string>& packets, NotedHistory& history,
                               const std::function<void(phone::gdb::CpuDebugger&)>& before) {
    auto s = phone::gdb::GdbStub::listen("127.0.0.1", 0);
    auto stub = std::move(std::get<std::unique_ptr<phone::gdb::GdbStub>>(s));
    phone::gdb::CpuDebugger debugger(phone(), *stub, phone::gdb::ImageFiles{});
    debugger.set_history(&history);
    phone().cpu().set_fault_observer([&](std::uint32_t pc, int signal) { debugger.on_fault(pc, signal); });
    before(debugger);
    std::vector<std::string> replies;
    std::thread client([&, port = std::to_string(stub->port())] {
      RawClient gdb(port);
      for (const auto& packet : packets)
        replies.push_back(packet == "s" || packet == "c" ? gdb.resume(packet) : gdb.ask(packet));
    });
    count_before_ = phone().cpu().instructions();
    phone().call_symbol(p, fn, args);
    count_after_ = phone().cpu().instructions();
    client.join();
    phone().cpu().set_fault_observer(nullptr);
    return replies;
  }

  std::uint64_t count_before_ = 0, count_after_ = 0;
};

// bump() is straight-line code: seven instructions, the third and the
// sixth its stores; then the phone's return trap.
TEST_F(GdbPositions, EveryStopStandsAtTheCountOfTheInstructionsBeforeIt) {
  phone::Program& rewind = start("gdb_rewind");
  phone::Program& bad = start("gdb_bad_pointer");
  const std::uint32_t bump = sym(rewind, "bump");
  const std::uint32_t bumps = sym(rewind, "bumps");
  const std::uint32_t store = sym(bad, "store_through") + 12;  // the store through the bad pointer
  struct Case {
    const char* name;
    phone::Program* program;
    std::string fn;
    std::vector<std::uint32_t> breakpoints;
    std::optional<std::uint32_t> watch;
    std::vector<std::string> packets;  // after the first stop
    // go_back targets, from the count before the call, which is the start
    std::vector<std::uint64_t> went;
    std::vector<std::uint64_t> searched;
  };
  const Case cases[] = {
      {"a breakpoint inside a block, then steps", &rewind, "bump", {bump + 8}, {},
       {"bs", "s", "bs", "bc", "s", "s", "s", "s", "bs", "D"},
       // A search that finds nothing goes to the start; the trap after
       // bx lr is an instruction too, and a step stops there.
       {1, 2, 0, 6}, {3}},
      {"a watchpoint stops before its store, which gdb then steps over", &rewind, "bump", {}, bumps,
       {"bs", "bc", "s", "bs", "D"}, {1, 0, 2}, {2}},
      {"a fault stands at the faulting instruction, as a breakpoint there does", &bad, "store_through", {store}, {},
       {"bs", "c", "bs", "D"}, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedHistory history;
    std::vector<std::string> packets = {"?"};
    packets.insert(packets.end(), c.packets.begin(), c.packets.end());
    auto replies = run(*c.program, c.fn, {5, 1}, packets, history, [&](phone::gdb::CpuDebugger& d) {
      history.start_at = phone().cpu().instructions();
      for (auto b : c.breakpoints) d.set_breakpoint(b, true);
      if (c.watch) d.set_watchpoint(phone::gdb::WatchKind::kWrite, *c.watch, 4, true);
    });
    std::string shown;
    for (const auto& r : replies) shown += r + "\n";
    ASSERT_EQ(replies.size(), packets.size()) << shown;
    // Going nowhere, each reverse command is refused with the history's reason.
    for (std::size_t i = 0; i < packets.size(); ++i) {
      if (packets[i] == "bs" || packets[i] == "bc") {
        EXPECT_EQ(replies[i], "E.went nowhere") << shown;
      }
    }
    const std::uint64_t first = count_before_;
    std::vector<std::uint64_t> went, searched;
    for (auto t : history.went) went.push_back(t - first);
    for (auto t : history.searched) searched.push_back(t - first);
    if (c.fn == "store_through") {
      // The fault's stop and the breakpoint's at the same store: one place.
      ASSERT_EQ(went.size(), 2u);
      EXPECT_EQ(went[0], went[1]);
    } else {
      EXPECT_EQ(went, c.went) << shown;
      EXPECT_EQ(searched, c.searched) << shown;
      EXPECT_EQ(count_after_ - count_before_, 8u);
    }
    // What goes back with the run: the debugger's points and its mode.
    for (const auto& s : history.sessions) {
      EXPECT_EQ(s.breakpoints, std::set<std::uint32_t>(c.breakpoints.begin(), c.breakpoints.end()));
      EXPECT_EQ(s.watches.size(), c.watch ? 1u : 0u);
    }
  }
}

// What a reverse command does at the run's start, when the run cannot go
// back, and with what a search found.
TEST_F(GdbPositions, ReverseCommandsAtTheStartWhenRefusedAndAfterASearch) {
  phone::Program& rewind = start("gdb_rewind");
  const std::uint32_t bump = sym(rewind, "bump");
  struct Case {
    const char* name;
    std::optional<std::string> refused;
    std::int64_t start;  // from the count of the stop at bump+8
    std::string found;
    std::string packet;
    std::string reply;
    std::optional<std::int64_t> went;  // from the same count
    std::string stop;                  // the session's stop at the target
    bool between_steps;
  };
  const Case cases[] = {
      {"refused", "no past here", 0, "", "bs", "E.no past here", {}, "", false},
      {"refused search", "no past here", -5, "", "bc", "E.no past here", {}, "", false},
      {"a step back from the first instruction after the start", {}, 0, "", "bs", "E.went nowhere", 0,
       "replaylog:begin;", true},
      {"nothing found: back to the start", {}, -1, "", "bc", "E.went nowhere", -1, "replaylog:begin;", true},
      {"the stop is before the start: nothing to go back to", {}, 1, "", "bs", "T05replaylog:begin;thread:1;", {}, "",
       false},
      {"the same for a search", {}, 1, "", "bc", "T05replaylog:begin;thread:1;", {}, "", false},
      {"a hit found", {}, -9, "-4 watch:1234;", "bc", "E.went nowhere", -4, "watch:1234;", false},
      {"a hit found, given wrong", {}, -9, "x watch:1234;", "bc", "E.went nowhere", -9, "replaylog:begin;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedHistory history;
    history.refused = c.refused;
    std::uint64_t at = 0;
    auto replies = run(rewind, "bump", {5, 1}, {"?", c.packet, "D"}, history, [&](phone::gdb::CpuDebugger& d) {
      d.set_breakpoint(bump + 8, true);
      at = phone().cpu().instructions() + 2;
      history.start_at = at + c.start;
      if (!c.found.empty() && c.found[0] == '-')
        history.found = std::to_string(at - std::stoull(c.found.substr(1))) + c.found.substr(c.found.find(' '));
      else
        history.found = c.found;
    });
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1], c.reply);
    if (!c.went) {
      EXPECT_TRUE(history.went.empty());
      continue;
    }
    ASSERT_EQ(history.went.size(), 1u);
    EXPECT_EQ(static_cast<std::int64_t>(history.went[0] - at), *c.went);
    EXPECT_EQ(history.sessions[0].stop, c.stop);
    EXPECT_EQ(history.sessions[0].between_steps, c.between_steps);
  }
}

TEST(DebugSessionText, RoundTripsAndRefusesWhatItDidNotWrite) {
  DebugSession s;
  s.breakpoints = {0x400010, 0x1fff0};
  s.watches = {{phone::gdb::WatchKind::kWrite, 0x4000a0, 4}, {phone::gdb::WatchKind::kAccess, 0x10, 1}};
  s.no_ack = true;
  s.libraries = "<library-list><library name=\"/a b\nc\"/></library-list>";
  s.stop = "watch:4000a0;";
  s.between_steps = true;
  EXPECT_EQ(DebugSession::parse(s.text()), s);
  EXPECT_EQ(DebugSession::parse(""), DebugSession{});
  for (const char* bad : {"breakpoint zz\n", "breakpoint\n", "watch write 10\n", "watch sideways 10 4\n", "ack\n",
                          "stop\n", "breakpoint 123456789\n", "libraries 3\n"})
    EXPECT_FALSE(DebugSession::parse(bad)) << bad;

  const Hit h{123456789012, "swbreak:;"};
  EXPECT_EQ(Hit::parse(h.text()), h);
  for (const char* bad : {"", "12", "x swbreak:;", "-1 swbreak:;", "12 a\nb"}) EXPECT_FALSE(Hit::parse(bad)) << bad;
}

}  // namespace
}  // namespace qmtest
