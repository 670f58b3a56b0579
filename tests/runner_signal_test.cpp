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

}  // namespace
