// gdb-multiarch's reverse commands against a run that can go back: a
// program whose key method passes each key to bump(), which counts it in a
// global, three keys pressed, and gdb going back over the calls, the stores
// and the branches; and runs that cannot go back, where gdb shows why and
// the phone stays where it was.
#include "tests/canned_server.h"
#include "tests/gdb_fixture.h"

namespace {

using namespace qmtest::gdbtest;

class GdbReverse : public GdbFixture {};

// Three keys: digit-1 to digit-3, codes 49 to 51.
constexpr const char* kThreeKeys = "0s start gdb_rewind\n1s key digit-1\n2s key digit-2\n3s key digit-3\n";

TEST_F(GdbReverse, BreakpointsWatchpointsAndStepsGoBackToWhereTheRunWas) {
  const std::string source = "tests/images/gdb_rewind\\.cpp";
  // gdb prints an address as the function and the offset in it.
  const std::string at_store = "<bump\\(int, int\\)\\+8>";  // bumps = nth
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    std::vector<std::string> expected;  // in order of appearance
    // Another program, which gdb is not given: it finds it in the image list.
    std::string program = "";
    std::string script = "";
  };
  const std::vector<std::string> third_hit = {"break bump", "continue", "continue", "continue"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The run goes on to its end from wherever it went back to.
  const std::vector<std::string> to_the_end = {"delete", "continue"};
  const Case cases[] = {
      {"reverse-continue from the third hit stops at the second, with its arguments",
       with(third_hit, with({"reverse-continue", "print bumps", "continue", "print nth"}, to_the_end)),
       {"Breakpoint 1, bump \\(key=key@entry=51, nth=nth@entry=3\\)", "Breakpoint 1, bump \\(key=key@entry=50, nth=nth@entry=2\\) at \\S*" + source,
        // Before the second store; forward again, the third hit as it was.
        "\\$1 = 1\\n", "Breakpoint 1, bump \\(key=key@entry=51, nth=nth@entry=3\\)", "\\$2 = 3\\n", "exited normally"}},
      {"watch and reverse-continue stop at the last store, with the old and the new value",
       with(third_hit, with({"delete", "watch bumps", "reverse-continue", "print $pc", "print bumps"}, to_the_end)),
       {"Breakpoint 1, bump \\(key=key@entry=51, nth=nth@entry=3\\)", "watchpoint 2: bumps\\s+Old value = 2\\s+New value = 1\\s",
        "\\$1 = .*" + at_store, "\\$2 = 1\\n", "exited normally"}},
      {"stepi then reverse-stepi come back to the same pc, after a branch too",
       with({"break bump", "continue", "print $pc", "stepi", "print $pc", "reverse-stepi", "print $pc",
             "reverse-stepi", "print $pc", "stepi", "print $pc"},
            to_the_end),
       {"\\$1 = .*<bump\\(int, int\\)>", "\\$2 = .*<bump\\(int, int\\)\\+4>", "\\$3 = .*<bump\\(int, int\\)>",
        // Before bump's first instruction: the call in on_key, not bump - 4.
        "\\$4 = .*<on_key\\(GuiRecord\\*, GuiMsg\\*\\)\\+24>", "\\$5 = .*<bump\\(int, int\\)>", "exited normally"}},
      {"reverse-finish and reverse-next go back over a call",
       with(third_hit, with({"next", "reverse-next", "print $pc", "reverse-finish", "print $pc"}, to_the_end)),
       {"^15\\s+last_key = key;", "\\$1 = .*<bump\\(int, int\\)>", "\\$2 = .*<on_key\\(GuiRecord\\*, GuiMsg\\*\\)\\+24>",
        "exited normally"}},
      // The run's first instruction is main's: gdb stands there, at the
      // start, and goes on from there.
      {"a run back from near the start stops at the start",
       with({"break bump", "continue", "reverse-continue", "print $pc", "print bumps", "reverse-stepi", "continue"},
            to_the_end),
       {"Breakpoint 1, bump \\(key=key@entry=49, nth=nth@entry=1\\)", "No more reverse-execution history\\.",
        "\\$1 = .*<main\\(\\)>", "\\$2 = 0\\n", "No more reverse-execution history\\.",
        "Breakpoint 1, bump \\(key=key@entry=49, nth=nth@entry=1\\)", "exited normally"}},
      // Where it goes back to, the program is not loaded yet: gdb learns of
      // it, and forward again of its load.
      {"the images gdb knows are those loaded where it went back to",
       with({"set breakpoint pending on", "break on_second", "continue", "reverse-continue", "info sharedlibrary",
             "continue"},
            to_the_end),
       {"Breakpoint 1, on_second \\(\\)", "disabling breakpoints for unloaded shared library \"\\S*/hello\\.elf\"",
        "No more reverse-execution history\\.\\n0x0001fff0 in <phone> \\(\\)",
        "Shared Object Library\\n\\S+ +\\S+ +Yes \\(\\*\\) +\\S*/phone\\.elf\\n\\(\\*\\)",
        "Breakpoint 1, on_second \\(\\)", "exited normally"},
       "hello",
       "1s start hello\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = c.program.empty() ? "gdb_rewind" : c.program;
    Session s = run({"--programs", "none", "--install", image(program), "--script",
                     write("keys.script", c.script.empty() ? kThreeKeys : c.script).string(), "--for", "5s"},
                    c.program.empty() ? image(program) : "", c.commands);
    const std::string all = s.gdb_out + "\n----\n" + s.runner_out + s.runner_err;
    std::size_t at = 0;
    for (const auto& want : c.expected) {
      std::smatch m;
      const std::string rest = s.gdb_out.substr(at);
      if (!std::regex_search(rest, m, std::regex(want, std::regex::ECMAScript | std::regex::multiline))) {
        ADD_FAILURE() << "gdb lacks, after offset " << at << ": " << want << "\n" << all;
        break;
      }
      at += static_cast<std::size_t>(m.position(0) + m.length(0));
    }
    EXPECT_EQ(s.runner_status, 0) << all;
  }
}

TEST_F(GdbReverse, ARunThatCannotGoBackSaysWhyAndStaysWhereItWas) {
  qmtest::CannedServer outside({});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    std::string reason;
  };
  const Case cases[] = {
      {"an outside service",
       {"--service", "127.0.0.1:" + std::to_string(outside.port()), "--for", "5s"},
       kThreeKeys,
       "rewind needs the built-in service: a run against an outside service cannot be run again"},
      {"in real time",
       {"--realtime", "--for", "2s"},
       "0s start gdb_rewind\n0s key digit-1\n1s key digit-2\n",
       "rewind is off under --realtime: the clock follows the wall clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--programs", "none", "--install", image("gdb_rewind"), "--script",
                                     write("keys.script", c.script).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Session s = run(args, image("gdb_rewind"),
                    {"break bump", "continue", "reverse-continue", "print nth", "reverse-stepi", "print $pc",
                     "continue", "print nth", "delete", "continue"});
    const std::string all = s.gdb_out + "\n----\n" + s.runner_out + s.runner_err;
    const std::string shown = "Remote failure reply: E." + c.reason;
    const auto first = s.gdb_out.find(shown);
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_NE(s.gdb_out.find(shown, first + 1), std::string::npos) << all;
    // Where it stopped: the first hit still, then forward to the second.
    EXPECT_EQ(printed(s.gdb_out, 1), "1") << all;
    EXPECT_NE(printed(s.gdb_out, 2).find("<bump(int, int)>"), std::string::npos) << all;
    EXPECT_EQ(printed(s.gdb_out, 3), "2") << all;
    EXPECT_EQ(s.runner_status, 0) << all;
  }
}

}  // namespace
