// Ctrl-C and SIGTERM on a long run: the runner finishes its step, flushes
// the timeline and the JSON log, writes the contact sheet of the shots so
// far, removes a temporary root (a given one stays) and exits 128 + the
// signal. This needs a real process on the wall clock: the test waits for
// lines on its output, each wait bounded, and never sleeps.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "phone/lib/display/png_io.h"
#include "tests/rsp_client.h"
#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmtest::LiveRunner;
using qmtest::RunnerProcess;

// Generous: the machine may be busy; a healthy run needs a fraction.
constexpr auto kPatience = 120s;

TEST_F(RunnerProcess, ASignalEndsALongRunCleanly) {
  struct Case {
    int signal;
    const char* name;
    bool given_root;
    int status;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM", false, 143},
      {SIGINT, "SIGINT", true, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shots = dir_ / (std::string("shots-") + c.name);
    const auto log = dir_ / (std::string("log-") + c.name + ".jsonl");
    const auto root = dir_ / (std::string("root-") + c.name);
    std::vector<std::string> args{"--for", "24h", "--realtime", "--screenshots", shots.string(), "--log", log.string()};
    if (c.given_root) args.insert(args.end(), {"--root", root.string()});
    LiveRunner runner(args, dir_ / "stderr.txt");
    ASSERT_TRUE(runner.started());

    // The lines come while it runs, through a pipe: the first poll's.
    ASSERT_TRUE(runner.wait_for_line("request sent: GET /feed.php", kPatience)) << runner.out();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(runner.out(), m, std::regex("qmphone: phone in (\\S+)( \\(temporary\\))?\n")))
        << runner.out();
    const fs::path phone_root = m[1].str();
    EXPECT_EQ(m[2].matched, !c.given_root);
    ASSERT_TRUE(fs::exists(phone_root));

    ASSERT_EQ(kill(runner.pid(), c.signal), 0);
    EXPECT_EQ(runner.wait_for_exit(kPatience), c.status) << runner.out() << slurp(dir_ / "stderr.txt");
    const std::string& out = runner.out();
    EXPECT_NE(out.find("script    stopped by " + std::string(c.name) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("qmphone: stopped by " + std::string(c.name) + " after "), std::string::npos) << out;

    // The JSON log is whole, down to the stop itself.
    std::ifstream in(log);
    std::string line, last;
    int lines = 0;
    while (std::getline(in, line)) {
      ASSERT_TRUE(nlohmann::json::accept(line)) << line;
      last = line, ++lines;
    }
    EXPECT_GT(lines, 3);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(nlohmann::json::parse(last)["text"], "stopped by " + std::string(c.name));

    // The contact sheet of the shots so far, and the run says where.
    EXPECT_NE(out.find("contact sheet " + (shots / "contact-sheet.png").string()), std::string::npos) << out;
    EXPECT_TRUE(phone::display::load_png(shots / "contact-sheet.png"));

    // A temporary root is gone; a given one stays with its settings.
    if (c.given_root) {
      EXPECT_TRUE(fs::exists(root / "4" / "ZBin" / "etc" / "Quillmora.bcfg"));
    } else {
      EXPECT_FALSE(fs::exists(phone_root)) << phone_root;
    }
  }
}

std::string image_path(const std::string& name) { return (fs::path(QM_IMAGE_DIR) / (name + ".elf")).string(); }

// A program that never lets the phone rest, as the only program: the run
// ends at its length by itself, and its repeats are counted, not printed.
TEST_F(RunnerProcess, AStormEndsAtItsLengthWithItsRepeatsCounted) {
  struct Case {
    const char* image;
    int status;
  };
  for (const Case c : {Case{"storm", 0}, Case{"storm_faults", 1}}) {
    SCOPED_TRACE(c.image);
    const auto script = write("storm.script", std::string("0s start ") + c.image + "\n");
    const auto log = dir_ / (std::string(c.image) + ".jsonl");
    auto o = run({"--programs", "none", "--install", image_path(c.image), "--script", script.string(), "--for", "3s",
                  "--log", log.string()});
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.out.find("qmphone: 00:03.000 of virtual time in "), std::string::npos) << o.out;
    const auto busy = lines_with(o.out, "  busy  ");
    ASSERT_EQ(busy.size(), 1u) << o.out;
    EXPECT_EQ(busy[0].substr(0, 22), "00:00.000  busy      t") << busy[0];
    // A few lines however long it lasts: the storm sent tens of thousands of messages.
    EXPECT_LT(o.out.size(), 4096u) << o.out;
    EXPECT_LT(slurp(log).size(), 4096u);
    if (c.status == 0) continue;
    // Each place's first fault as it happens (the engine names at most two
    // places for one store), then the last one's count at the end.
    const auto shown = lines_with(o.out, "fault in storm_faults");
    ASSERT_GE(shown.size(), 2u) << o.out;
    ASSERT_LE(shown.size(), 3u) << o.out;
    const std::regex repeated("(00:03\\.000  fault     )(.*) \\(repeated ([0-9]+) times\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(shown.back(), m, repeated)) << shown.back();
    EXPECT_GT(std::stoull(m[3]), 10'000u);
    EXPECT_EQ(shown[shown.size() - 2].substr(m[1].length()), m[2].str()) << "the same line, counted";
    const auto reported = lines_with(o.err, "fault in storm_faults");
    ASSERT_EQ(reported.size(), shown.size() - 1) << o.err;
    EXPECT_EQ(reported.back(), "qmphone: " + shown.back().substr(m[1].length())) << o.err;
  }
}

// One signal ends the run at once, whatever the phone is doing: a storm of
// messages, a wait for gdb to attach, gdb holding it at a breakpoint. The
// end is the usual one; the stop's line comes within a second.
TEST_F(RunnerProcess, ASignalEndsTheRunAtOnceWhateverThePhoneDoes) {
  enum class Holding { kStorm, kWaitingForGdb, kAtABreakpoint };
  struct Case {
    const char* name;
    Holding holding;
    int signal;
    int status;
  };
  const Case cases[] = {
      {"a storm", Holding::kStorm, SIGTERM, 143},
      {"waiting for gdb", Holding::kWaitingForGdb, SIGINT, 130},
      {"halted at a breakpoint", Holding::kAtABreakpoint, SIGTERM, 143},
  };
  const std::uint32_t handler = qmtest::image_symbol(image_path("qmagent"), "nsd_onmessage");
  ASSERT_NE(handler, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signal = c.signal == SIGTERM ? "SIGTERM" : "SIGINT";
    const auto shots = dir_ / ("shots-" + std::to_string(&c - cases));
    std::vector<std::string> args{"--for", "24h", "--screenshots", shots.string()};
    if (c.holding == Holding::kStorm) {
      const auto script = write("storm.script", "0s start storm\n");
      args.insert(args.end(), {"--programs", "none", "--install", image_path("storm"), "--script", script.string()});
    } else {
      args.insert(args.end(), {"--gdb", "127.0.0.1:0"});
    }
    // The error stream joins the output, so the wait for gdb shows in it.
    LiveRunner runner(args, "/dev/stdout");
    ASSERT_TRUE(runner.started());
    std::optional<qmtest::RawClient> gdb;
    if (c.holding == Holding::kStorm) {
      ASSERT_TRUE(runner.wait_for_line("the phone stays busy", kPatience)) << runner.out();
    } else {
      ASSERT_TRUE(runner.wait_for_line("qmphone: waiting for gdb at", kPatience)) << runner.out();
      std::smatch m;
      ASSERT_TRUE(std::regex_search(runner.out(), m, std::regex("gdb stub at 127\\.0\\.0\\.1:([0-9]+)")));
      if (c.holding == Holding::kAtABreakpoint) {
        gdb.emplace(m[1].str());
        ASSERT_EQ(gdb->ask("?").substr(0, 3), "T05");
        const std::string offsets = gdb->ask("qOffsets");
        ASSERT_EQ(offsets.substr(0, 5), "Text=") << offsets;
        char z[32];
        std::snprintf(z, sizeof z, "Z0,%lx,4", std::stoul(offsets.substr(5), nullptr, 16) + handler);
        ASSERT_EQ(gdb->ask(z), "OK");
        const std::string stop = gdb->resume("c");
        ASSERT_NE(stop.find("swbreak:"), std::string::npos) << stop;
      }
    }

    ASSERT_EQ(kill(runner.pid(), c.signal), 0);
    EXPECT_TRUE(runner.wait_for_line("qmphone: stopped by " + signal + " after ", 1s)) << runner.out();
    EXPECT_EQ(runner.wait_for_exit(kPatience), c.status) << runner.out();
    EXPECT_NE(runner.out().find("contact sheet " + (shots / "contact-sheet.png").string()), std::string::npos)
        << runner.out();
    if (gdb) {
      char exited[8];
      std::snprintf(exited, sizeof exited, "W%02x", c.status);
      EXPECT_EQ(gdb->reply(), exited) << "the debugger is told how the run ended";
    }
    EXPECT_EQ(runner.out().find("fault in "), std::string::npos) << "a stopped call is no fault: " << runner.out();
  }
}

}  // namespace
