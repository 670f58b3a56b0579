// The runner as a user runs it: a process with options and a script, its
// timeline on the terminal, its screenshots, log and exit status.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "phone/lib/display/png_io.h"
#include "tests/long_cookie_service.h"
#include "tests/secret_leaks.h"
#include "tests/runner_fixture.h"
#include "tools/qmservice/service_peer.h"

namespace {

namespace fs = std::filesystem;

// A request without an email gives a visible placeholder, so a failed comparison prints something
// readable and no missing entry is dereferenced.
std::string email_of(const qmservice::RecordedRequest& r) {
  auto it = r.query.find("email");
  return it == r.query.end() ? std::string("(none)") : it->second;
}

using qmtest::RunnerProcess;

TEST_F(RunnerProcess, ShortRunShowsTheSessionAndWritesScreenshots) {
  // The times fit the agent's polls at 0:00 and 1:00. The counters change at 20 s, the poll at
  // 1:00 finds them, and the popup is shot 0.4 s later. The two relative steps then fall at 1:03
  // and 1:04.
  const auto script = write("short.script",
                            "0s     edit Оповещения/Звук=Да\n"
                            "20s    peer counters messages=+2 friends=1\n"
                            "1m0.4s shot popup\n"
                            "1m2s   key left-soft\n"
                            "+1s    shot menu\n"
                            "+1s    key red\n");
  const auto shots = dir_ / "shots";
  const auto log = dir_ / "events.jsonl";
  auto o = run({"--root", (dir_ / "root").string(), "--script", script.string(), "--for", "90s", "--screenshots",
                shots.string(), "--log", log.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  // The timeline: login, the polls, the alert, the menu, times as mm:ss.ms.
  EXPECT_EQ(lines_with(o.out, "GET /login.php").size(), 1u) << o.out;
  // The first 9 characters of a timeline line are its clock. A 90 s run has room for the polls at
  // 0:00 and 1:00.
  const auto feeds = lines_with(o.out, "GET /feed.php");
  ASSERT_GE(feeds.size(), 2u) << o.out;
  EXPECT_EQ(feeds[0].substr(0, 9), "00:00.000");
  EXPECT_EQ(feeds[1].substr(0, 9), "01:00.000");
  EXPECT_FALSE(lines_with(o.out, "vibration on").empty()) << o.out;
  EXPECT_FALSE(lines_with(o.out, "message.wav").empty()) << o.out;
  EXPECT_FALSE(lines_with(o.out, "menu").empty()) << o.out;
  // No password or cookie in the clear.
  EXPECT_EQ(o.out.find("quill-demo-7"), std::string::npos);
  // The masked form must be there too; without it, the missing password could just mean that the
  // login request was never printed.
  EXPECT_NE(o.out.find("pass=***"), std::string::npos);
  EXPECT_EQ(o.out.find("remixsid="), std::string::npos);

  // Scripted shots, the window changes and the sheet.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename().string());
  // Names are matched by a part, since the runner puts more into a file name than the script's own
  // word for the shot.
  auto has = [&](const std::string& part) {
    for (const auto& n : names)
      if (n.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("-popup.png") && has("-menu.png") && has("qmagent-window.png") && has("-end.png"));
  ASSERT_TRUE(has("contact-sheet.png"));
  auto sheet = phone::display::load_png(shots / "contact-sheet.png");
  ASSERT_TRUE(sheet);
  // Wider than three screens of 132 pixels, so the sheet has frames side by side and is not a
  // single column.
  EXPECT_GT(sheet->width, 132 * 3);
  for (const auto& n : names) {
    if (n.find("qmagent-window") == std::string::npos) continue;
    auto shot = phone::display::load_png(shots / n);
    EXPECT_TRUE(shot && shot->width == 132 && shot->height == 176) << n;
  }
  EXPECT_NE(o.out.find(shots.string()), std::string::npos);  // it says where they are

  // The JSON log holds the same events, one object per line.
  std::ifstream in(log);
  std::string line;
  int requests = 0;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    if (j["kind"] == "request") ++requests;
    EXPECT_EQ(line.find("quill-demo-7"), std::string::npos);
  }
  // The log must hold each feed request of the timeline and the one login, and no other request.
  EXPECT_EQ(requests, static_cast<int>(feeds.size() + 1));
}

TEST_F(RunnerProcess, BadScriptIsRefusedBeforeAnythingRuns) {
  const auto script = write("bad.script", "0s key 1\n5s fly away\n3s key 2\n9s shot\n");
  auto o = run({"--script", script.string()});
  // Status 2 stands for input that was refused; a fault during a run gives 1, as the tests further
  // down expect.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("line 2: unknown action 'fly'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("line 3: time 00:03.000 goes backwards"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("line 4: shot:"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("running"), std::string::npos);
}

TEST_F(RunnerProcess, OwnLoopbackServiceIsUsedAndTheRootKeepsTheAccount) {
  qmservice::ServicePeer peer;
  peer.add_account("tester@example.org", "s3cret-pw", {.messages = 1});
  // Port 0 lets the system pick a free one, so tests running side by side do not collide; start
  // returns the port it got.
  const auto port = peer.start(0);
  const auto root = dir_ / "root";
  const std::string service = "127.0.0.1:" + std::to_string(port);

  // 70 s is just long enough to take in the poll at 1:00.
  auto o = run({"--root", root.string(), "--service", service, "--account", "tester@example.org:s3cret-pw",
                "--for", "70s"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("service at " + service), std::string::npos);
  EXPECT_EQ(o.out.find("s3cret-pw"), std::string::npos);
  auto requests = peer.requests();
  ASSERT_GE(requests.size(), 3u);  // login, feed at 0:00 and at 1:00
  EXPECT_EQ(requests[0].path, "/login.php");
  EXPECT_EQ(email_of(requests[0]), "tester@example.org");
  EXPECT_EQ(requests[1].path, "/feed.php");

  // The same root again, settings left as they are: the account persists.
  peer.clear_requests();
  // This run is given no account, so an email in its requests can only come from the settings the
  // first run left in the root.
  o = run({"--root", root.string(), "--service", service, "--account", "none", "--for", "10s", "--stats"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("(reused)"), std::string::npos);
  auto stats = lines_with(o.out, "stats qmagent");
  ASSERT_EQ(stats.size(), 1u) << o.out;
  // The colon and blank before the 0 keep counts that merely end in 0, such as 10, from matching.
  EXPECT_EQ(stats[0].find(": 0 guest instructions"), std::string::npos) << stats[0];
  requests = peer.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(email_of(requests[0]), "tester@example.org");
}

TEST_F(RunnerProcess, ServiceOffThisMachineIsRefused) {
  // One numeric address, one host name and the wildcard address: the last is local but not
  // loopback, and is refused like the others.
  for (const char* where : {"203.0.113.5:80", "example.org:80", "0.0.0.0:8080"}) {
    auto o = run({"--service", where, "--for", "10s"});
    EXPECT_EQ(o.status, 2) << where;
    EXPECT_NE(o.err.find("only loopback endpoints are allowed"), std::string::npos) << where << ": " << o.err;
    EXPECT_EQ(o.out.find("running"), std::string::npos);
  }
}

TEST_F(RunnerProcess, ProgramFaultMakesTheRunFail) {
  const auto images = dir_ / "images";
  fs::create_directories(images);
  // The faulty program is copied under the agent's file name, so the runner starts it in the
  // agent's place. The directory replaces the usual images, hence the copy of qmopen beside it.
  fs::copy_file(fs::path(QM_IMAGE_DIR) / "runner_double_free.elf", images / "qmagent.elf");
  fs::copy_file(fs::path(QM_IMAGE_DIR) / "qmopen.elf", images / "qmopen.elf");
  auto o = run({"--images", images.string(), "--for", "5s"});
  // A run that hangs cannot pass for this: the fixture starts the runner under timeout, which
  // exits with 124 when its limit is reached.
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("fault in qmagent"), std::string::npos) << o.err;
}

// Cookies that come after 12 KiB of headers, longer than the trace shows of
// a text: no piece of them (nor of the password) on the terminal, in the
// trace or in the log.
TEST_F(RunnerProcess, SecretsFarIntoAnAnswerShowNowhere) {
  qmtest::LongCookieService service;
  ASSERT_TRUE(service.ok());
  const auto log = dir_ / "events.jsonl";
  const std::string password = "Far-Secret-Password";
  // Two and a half minutes of virtual time leave room for the two feed requests required below,
  // which show that the agent went on after the long answer.
  auto o = run({"--service", "127.0.0.1:" + std::to_string(service.port()), "--account",
                "far@quillmora.example:" + password, "--trace", "--log", log.string(), "--for", "2m30s"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  ASSERT_GE(service.feeds(), 2) << o.out;
  // These two checks give the search for leaks its meaning: the cookies did pass through a traced
  // call, and the trace printed them as a mask. Had they never come up, finding no leak would
  // prove nothing.
  ASSERT_NE(o.out.find("TextCopy(0x"), std::string::npos) << "the trace shows the agent taking its cookies";
  ASSERT_NE(o.out.find(", \"***\")"), std::string::npos);
  std::vector<std::string> secrets = service.cookie_values();
  secrets.push_back(password);
  const std::string logged = slurp(log);
  // The index into the leaks in the failure message is evaluated only when the expectation fails,
  // and then there is at least one.
  for (const auto& [name, output] : std::vector<std::pair<std::string, std::string>>{
           {"timeline and trace", o.out}, {"errors", o.err}, {"log", logged}})
    EXPECT_TRUE(qmtest::leaks(secrets, output).empty()) << name << ": " << qmtest::leaks(secrets, output)[0];
}

TEST_F(RunnerProcess, CheckedImagesRunCleanAndReportUndefinedBehaviourByFunction) {
  // The whole demo with the checked programs and the heap checker: no fault.
  auto clean = run({"--checked", "--heap-check", "--script", QM_SOURCE_DIR "/examples/demo.script", "--for", "10m"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.err.find("fault"), std::string::npos) << clean.err;

  const auto images = dir_ / "images";
  fs::create_directories(images);
  // The same swap as for the double free, but from the directory of checked images, so the run
  // needs no option to turn the checks on.
  fs::copy_file(fs::path(QM_CHECKED_IMAGE_DIR) / "runner_ub.elf", images / "qmagent.elf");
  fs::copy_file(fs::path(QM_CHECKED_IMAGE_DIR) / "qmopen.elf", images / "qmopen.elf");
  auto o = run({"--images", images.string(), "--for", "5s"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The offset after the function's name is left open, as it moves with each change to the code.
  EXPECT_NE(o.err.find("undefined behaviour in qmagent at main+0x"), std::string::npos) << o.err;
}

}  // namespace
