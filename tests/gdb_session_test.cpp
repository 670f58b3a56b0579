// gdb-multiarch against `qmphone --gdb 127.0.0.1:0`, as a program builder
// runs it: the runner waits for the debugger, gdb stops where it is told,
// reads registers and globals by name, steps, and the run ends as it would
// without gdb.
#include "tests/gdb_fixture.h"

namespace {

using namespace qmtest::gdbtest;
using qmtest::RawClient;

class GdbSession : public GdbFixture {};

// Sessions of a program builder, each a run and the debuggers that attach
// to it in turn, with what each debugger must print.
TEST_F(GdbSession, SessionsFindEveryImageAndStopWhereAskedInThePhonesFrameToo) {
  const std::string hello = image("hello");
  // The symbols come from the build's images, not from copies on the phone.
  const std::string built = regex_escape(QM_IMAGE_DIR) + "/";
  // The phone's frame ends a backtrace: no frame follows it, and gdb finds
  // nothing wrong with the stack.
  const std::string last_frame = "#[0-9]+ +0x0001fff0 in <phone> \\(\\)[^\\n]*\\n(?!#)";
  const std::string only_frame = "^#0 +0x0001fff0 in <phone> \\(\\)[^\\n]*\\n(?!#)";
  // A stop in a program names its source line: the images carry line tables.
  const std::string sources = regex_escape(QM_SOURCE_DIR) + "/";
  auto stop = [&](const std::string& breakpoint, const std::string& function, const std::string& file) {
    return "Breakpoint " + breakpoint + ", (0x[0-9a-f]+ in )?" + function + " \\(\\) at " + sources + file + ":[0-9]+";
  };
  const std::string hello_cpp = "examples/hello/hello\\.cpp";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> runner_args;
    std::vector<GdbRun> gdbs;
    std::vector<std::vector<std::string>> expected;  // for each debugger, in order of appearance
    bool detached;  // the last debugger detaches, and the run ends as without one
  };
  const std::string pending = "set breakpoint pending on";
  const Case cases[] = {
      {"the agent first, then a program the script starts; gdb given no file",
       "1s start hello\n",
       {"--install", hello, "--for", "3s"},
       {{"", {pending, "break main", "break on_second"}, {"continue", "continue", "continue", "bt", "detach"}, {}}},
       {{"Breakpoint 1 \\(main\\) pending",
         // The pending breakpoint resolves in each image as it loads, before its main runs.
         stop("1(\\.[0-9])?", "main", "programs/qmagent/agent/main\\.cpp"), stop("1(\\.[0-9])?", "main", hello_cpp),
         stop("2", "on_second", hello_cpp), "#0 +(0x[0-9a-f]+ in )?on_second \\(\\)[^\\n]*\\n", last_frame}},
       true},
      {"each load and release stops where gdb asks for it",
       "1s start hello\n2s key RED\n",
       {"--install", hello, "--for", "3s"},
       {{"", {"set stop-on-solib-events 1"}, {"continue", "continue", "continue", "continue"}, {}}},
       {{"Stopped due to shared library event:\\n  Inferior loaded \\S*/phone\\.elf\\n +" + built + "qmagent\\.elf\\n",
         "Stopped due to shared library event:\\n  Inferior loaded " + built + "hello\\.elf\\n",
         "Stopped due to shared library event:\\n  Inferior unloaded " + built + "hello\\.elf\\n",
         "\\[Inferior 1 \\(Remote target\\) exited normally\\]"}},
       true},
      {"finish out of a callback stops in the phone, and continue goes on",
       "0s start hello\n",
       {"--programs", "none", "--install", hello, "--for", "3s"},
       {{hello, {}, {"break on_second", "continue", "finish", "bt", "continue", "detach"}, {}}},
       {{"Breakpoint 1 at 0x[0-9a-f]+(: file \\S*hello\\.cpp, line [0-9]+\\.)?\\n",  // one location: gdb's file is the first image, at its base; gdb names the source line on some builds and not on others
         stop("1", "on_second", hello_cpp),
         "^0x0001fff0 in <phone> \\(\\) from \\S*/phone\\.elf",
         only_frame,
         stop("1", "on_second", hello_cpp)}},
       true},
      {"a second debugger attaches after the first detached",
       "0s start hello\n",
       {"--programs", "none", "--install", hello, "--for", "60s", "--realtime"},
       {{"", {pending, "break on_second"}, {"continue", "detach"}, {}},
        {"", {pending, "break on_second"}, {"continue", "bt", "kill"}, {}}},
       {{stop("1", "on_second", hello_cpp), "\\[Inferior 1 \\(Remote target\\) detached\\]"},
        {stop("1", "on_second", hello_cpp), last_frame,
         "\\[Inferior 1 \\(Remote target\\) killed\\]"}},
       false},
      {"Ctrl-C while the phone is idle",
       "0s start hello\n",
       {"--programs", "none", "--install", hello, "--for", "60s", "--realtime"},
       {{"", {}, {"continue", "print $pc", "bt", "kill"}, "window [0-9]+ of hello opened"}},
       {{"Program received signal SIGINT", "\\$1 = \\(void \\(\\*\\)\\(\\)\\) 0x1fff0 <<phone>\\+4>", only_frame}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.runner_args;
    args.insert(args.end(), {"--script", write("session.script", c.script).string()});
    Session s = run(args, c.gdbs);
    std::string all;
    for (const auto& out : s.gdb_outs) all += out + "\n----\n";
    all += s.runner_out + s.runner_err;
    ASSERT_EQ(s.gdb_outs.size(), c.expected.size()) << all;
    for (std::size_t g = 0; g < c.expected.size(); ++g) {
      const std::string& out = s.gdb_outs[g];
      std::size_t at = 0;
      for (const auto& want : c.expected[g]) {
        std::smatch m;
        const std::string rest = out.substr(at);
        if (!std::regex_search(rest, m, std::regex(want, std::regex::ECMAScript | std::regex::multiline))) {
          ADD_FAILURE() << "debugger " << g + 1 << " lacks, after offset " << at << ": " << want << "\n" << all;
          break;
        }
        at += static_cast<std::size_t>(m.position(0) + m.length(0));
      }
      EXPECT_EQ(out.find("corrupt stack"), std::string::npos) << all;
      EXPECT_EQ(out.find("Backtrace stopped"), std::string::npos) << all;
    }
    if (c.detached) {
      EXPECT_EQ(s.runner_status, 0) << all;
    } else {
      EXPECT_GE(s.runner_status, 0) << all;  // ended, not cut short by its time bound
      EXPECT_NE(s.runner_status, 124) << all;
    }
  }
}

TEST_F(GdbSession, BreaksInTheAgentsDaemonStepsAndDetachesAndTheRunGoesOn) {
  auto s = run({"--for", "2m"}, image("qmagent"),
               {"break nsd_onmessage", "continue", "print $pc", "print (int)mode", "stepi", "print $pc", "delete",
                "tbreak ArmRefresh", "continue", "detach"});
  const std::string all = s.gdb_out + s.runner_out + s.runner_err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s.gdb_out, m, std::regex("Breakpoint 1 at (0x[0-9a-f]+)"))) << all;
  const std::string handler = m[1];
  // The images carry line tables: the stop names the handler's file and line.
  EXPECT_TRUE(std::regex_search(s.gdb_out, std::regex("Breakpoint 1, nsd_onmessage \\(msg=0x[0-9a-f]+\\) at "
                                                      "[^\n]*agent/dispatch\\.cpp:[0-9]+")))
      << all;
  // pc is the handler's first instruction; the daemon has started (mode 1).
  EXPECT_EQ(printed(s.gdb_out, 1), "(void (*)(void)) " + handler + " <nsd_onmessage(CsmHead*, Message*)>") << all;
  EXPECT_EQ(printed(s.gdb_out, 2), "1") << all;
  // One instruction on, still in the handler.
  EXPECT_NE(printed(s.gdb_out, 3).find("<nsd_onmessage(CsmHead*, Message*)+4>"), std::string::npos) << all;
  EXPECT_NE(s.gdb_out.find("Temporary breakpoint 2, ArmRefresh () at "), std::string::npos) << all;
  EXPECT_NE(s.gdb_out.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << all;

  // Detached, the run went on to its end, with the polls at their times.
  EXPECT_EQ(s.runner_status, 0) << all;
  EXPECT_NE(s.runner_out.find("01:00.000  request   request sent: GET /feed.php"), std::string::npos) << all;
  EXPECT_NE(s.runner_out.find("02:00.000  request   request sent: GET /feed.php"), std::string::npos) << all;
  // gdb's own file and the library list's entry for it are one image at one base.
  EXPECT_EQ(s.gdb_out.find("locations"), std::string::npos) << all;
}

TEST_F(GdbSession, StopsWithSigsegvAtTheFaultingStore) {
  const auto script = write("start.script", "0s start gdb_bad_pointer\n");
  auto s = run({"--programs", "none", "--install", image("gdb_bad_pointer"), "--script", script.string(), "--for",
                "5s"},
               image("gdb_bad_pointer"), {"continue", "print $pc", "bt", "x/i $pc", "continue"});
  const std::string all = s.gdb_out + s.runner_out + s.runner_err;
  EXPECT_NE(s.gdb_out.find("Program received signal SIGSEGV"), std::string::npos) << all;
  // gdb's pc is the store the phone reports as the fault.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(s.runner_err, m, std::regex("fault in gdb_bad_pointer at 0x0*([0-9a-f]+) "))) << all;
  EXPECT_EQ(printed(s.gdb_out, 1), "(void (*)(void)) 0x" + std::string(m[1]) + " <store_through(int)+12>") << all;
  EXPECT_TRUE(std::regex_search(s.gdb_out, std::regex("#0 +0x[0-9a-f]+ in store_through \\(value=[^\n]* at "
                                                      "[^\n]*gdb_bad_pointer\\.cpp:[0-9]+")))
      << all;
  EXPECT_TRUE(std::regex_search(s.gdb_out, std::regex("#1 +0x[0-9a-f]+ in main \\(\\)"))) << all;
  EXPECT_TRUE(std::regex_search(s.gdb_out, std::regex("<store_through\\(int\\)\\+12>:\\s+str\\s"))) << all;
  // Going on from the fault ends the call as without gdb; the run reports it.
  EXPECT_NE(s.gdb_out.find("exited with code 01"), std::string::npos) << all;
  EXPECT_EQ(s.runner_status, 1) << all;
}

TEST_F(GdbSession, ADebuggerThatGoesAwayAtABreakpointLetsTheRunGoOn) {
  const std::uint32_t handler = agent_symbol("nsd_onmessage");
  ASSERT_NE(handler, 0u);

  std::vector<std::string> replies;
  auto s = run_with({"--for", "2m"}, [&](const std::string& port, int, Session&) {
    RawClient gdb(port);
    replies.push_back(gdb.ask("?"));
    std::string offsets = gdb.ask("qOffsets");
    replies.push_back(offsets);
    if (offsets.substr(0, 5) != "Text=") return;
    std::uint32_t base = static_cast<std::uint32_t>(std::stoul(offsets.substr(5), nullptr, 16));
    char z[32];
    std::snprintf(z, sizeof z, "Z0,%x,4", base + handler);
    replies.push_back(gdb.ask(z));
    replies.push_back(gdb.resume("c"));
    // Gone while halted at a breakpoint that the daemon reaches again.
  });
  std::string shown;
  for (const auto& r : replies) shown += r + "\n";
  ASSERT_EQ(replies.size(), 4u) << shown << s.runner_out << s.runner_err;
  EXPECT_EQ(replies[0].substr(0, 3), "T05");
  EXPECT_EQ(replies[1].substr(0, 5), "Text=");
  EXPECT_EQ(replies[2], "OK");
  EXPECT_EQ(replies[3].substr(0, 3), "T05");
  EXPECT_NE(replies[3].find("swbreak:"), std::string::npos) << replies[3];
  EXPECT_EQ(s.runner_status, 0) << s.runner_out << s.runner_err;
  EXPECT_NE(s.runner_out.find("02:00.000  request   request sent: GET /feed.php"), std::string::npos)
      << s.runner_out << s.runner_err;
}

TEST_F(GdbSession, StepsGoFromOneCallbackToTheNextPastThePhonesReturnTrap) {
  const std::uint32_t handler = agent_symbol("nsd_onmessage");
  ASSERT_NE(handler, 0u);

  std::vector<std::uint32_t> pcs;
  std::string failed;
  std::uint32_t entry = 0;
  auto s = run_with({"--for", "2m"}, [&](const std::string& port, int, Session&) {
    RawClient gdb(port);
    gdb.ask("?");
    std::string offsets = gdb.ask("qOffsets");
    if (offsets.substr(0, 5) != "Text=") return void(failed = offsets);
    entry = static_cast<std::uint32_t>(std::stoul(offsets.substr(5), nullptr, 16)) + handler;
    char z[32];
    std::snprintf(z, sizeof z, "%x,4", entry);
    gdb.ask(std::string("Z0,") + z);
    if (gdb.resume("c").substr(0, 3) != "T05") return void(failed = "no stop at the breakpoint");
    gdb.ask(std::string("z0,") + z);
    // Steps out of the handler, past its return, into it again with a
    // later message.
    for (int i = 0; i < 20000 && (pcs.empty() || pcs.back() != entry); ++i) {
      if (std::string r = gdb.resume("s"); r.substr(0, 3) != "T05") return void(failed = "step " + std::to_string(i) + ": " + r);
      const std::string reg = gdb.ask("pf");
      if (reg.size() != 8) return void(failed = "pc: " + reg);
      std::uint32_t pc = 0;
      for (int b = 3; b >= 0; --b) pc = pc << 8 | static_cast<std::uint32_t>(std::stoul(reg.substr(2 * b, 2), nullptr, 16));
      pcs.push_back(pc);
    }
    gdb.ask("D");
  });
  ASSERT_TRUE(failed.empty()) << failed << s.runner_out << s.runner_err;
  // Every stop is at an instruction of the agent's image (above the phone's
  // stubs) or at the trap a callback returns to; the step from the trap goes
  // on to the agent's next instruction; the last stop is the handler's first again.
  ASSERT_FALSE(pcs.empty());
  int traps = 0;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    if (pcs[i] != phone::layout::kReturnTrap) {
      ASSERT_GE(pcs[i], 0x400000u) << std::hex << pcs[i];
      continue;
    }
    ++traps;
    ASSERT_LT(i + 1, pcs.size());
    EXPECT_GE(pcs[i + 1], 0x400000u) << std::hex << pcs[i + 1];
  }
  EXPECT_GE(traps, 1);
  EXPECT_EQ(pcs.back(), entry) << pcs.size() << " steps";
  EXPECT_EQ(s.runner_status, 0) << s.runner_out << s.runner_err;
}

}  // namespace
