// The live page going back, with the runner as the user starts it: the
// page's server in one process, the phone in another, checkpoints and
// copies of it. The clock is paused at once and moved by the test.
#include <gmock/gmock.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>

#include "tests/runner_fixture.h"
#include "tools/qmphone/duration.h"
#include "tools/qmphone/script.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<json> log_lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// qmphone --serve as a process, paused as soon as its page answers.
class ServedRun {
 public:
  ServedRun(std::vector<std::string> args, const fs::path& err)
      : runner_([&] {
          args.insert(args.begin(), {"--serve", "127.0.0.1:0"});
          return args;
        }(), err) {
    if (!runner_.wait_for_line("qmphone: the phone is at ", 60s)) return;
    std::smatch m;
    const std::regex at(R"(the phone is at http://127\.0\.0\.1:(\d+)/#([A-Za-z0-9_-]+))");
    if (!std::regex_search(runner_.out(), m, at)) return;
    token_ = m[2];
    client_ = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(m[1]));
    client_->set_read_timeout(30, 0);
    up_ = must("/api/clock", {{"pause", true}}).is_object();
  }
  ~ServedRun() {
    if (up_) post("/api/stop", json::object());
    runner_.wait_for_exit(30s);
  }

  bool up() const { return up_; }
  const std::string& output() const { return runner_.out(); }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }
  std::string get(const std::string& path) {
    auto r = client_->Get(path.c_str(), auth());
    return r && r->status == 200 ? r->body : std::string();
  }
  httplib::Result post(const std::string& path, const json& body) {
    return client_->Post(path.c_str(), auth(), body.dump(), "application/json");
  }
  json must(const std::string& path, const json& body) {
    auto r = post(path, body);
    EXPECT_TRUE(r) << path << ": " << httplib::to_string(r.error());
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << path << " " << body.dump() << ": " << r->body;
    return json::parse(r->body, nullptr, false);
  }
  json state() { return json::parse(get("/api/state")); }
  // The event stream's first id once it has sent the timeline: the page's lines.
  std::string first_id() {
    std::string got;
    client_->Get(("/api/events?token=" + token_).c_str(), [&](const char* d, std::size_t n) {
      got.append(d, n);
      return got.find("event: state") == std::string::npos;
    });
    const auto at = got.find("id: ");
    return at == std::string::npos ? "" : got.substr(at + 4, got.find('\n', at) - at - 4);
  }
  int end() {
    up_ = false;
    must("/api/stop", json::object());
    return runner_.wait_for_exit(30s);
  }

 private:
  qmtest::LiveRunner runner_;
  std::string token_;
  std::unique_ptr<httplib::Client> client_;
  bool up_ = false;
};

class LiveRewind : public ::testing::Test {
 protected:
  LiveRewind() {
    dir_ = fs::temp_directory_path() / ("qm-live-rewind-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  ~LiveRewind() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A batch run of `script` for `length`, with screenshots in `shots`.
  int batch(const std::string& script, const std::string& length, const fs::path& shots) {
    const auto file = dir_ / ("batch-" + std::to_string(batches_++) + ".script");
    std::ofstream(file, std::ios::binary) << script;
    const std::string command = std::string(QMPHONE_EXECUTABLE) + " --script " + file.string() + " --for " + length +
                                " --screenshots " + shots.string() + " >" + (dir_ / "batch.out").string() + " 2>&1";
    return std::system(command.c_str());
  }
  static std::string length_of(const std::string& script) {
    const auto at = script.rfind("--for ");
    return script.substr(at + 6, script.find('\n', at) - at - 6);
  }
  // `script` with `line` after its actions up to `at`.
  static std::string with_line_at(const std::string& script, const std::string& line, qmphone::Millis at) {
    std::istringstream in(script);
    std::string out;
    bool put = false;
    for (std::string l; std::getline(in, l);) {
      qmphone::Millis previous{0};
      std::vector<qmphone::ScriptError> errors;
      auto a = l.starts_with("#") ? std::nullopt : qmphone::parse_line(l, 1, previous, errors);
      if (!put && a && a->at > at) {
        out += line + "\n";
        put = true;
      }
      out += l + "\n";
    }
    return put ? out : out + line + "\n";
  }
  static fs::path shot_named(const fs::path& folder, const std::string& name) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().ends_with("-" + name + ".png")) return e.path();
    return {};
  }
  fs::path dir_;
  int batches_ = 0;
};

TEST_F(LiveRewind, GoesBackToWhereAScriptsShotSeesItAndGoesOnAsBefore) {
  const auto opening = dir_ / "opening.script";
  std::ofstream(opening) << "30s peer counters messages=+2 friends=+1\n4m key left-soft\n4m3s key red\n"
                            "6m peer counters events=+1\n8m network off\n9m network on\n";
  ServedRun run({"--script", opening.string()}, dir_ / "err.txt");
  ASSERT_TRUE(run.up()) << slurp(dir_ / "err.txt") << run.output();
  // The page's actions all before 05:00: on again from there, the run has
  // only the scene's.
  run.must("/api/clock", {{"advance", "2m"}});
  run.must("/api/action", {{"line", "peer counters photos=+3"}});
  run.must("/api/clock", {{"advance", "2m20s"}});
  run.must("/api/action", {{"line", "key down"}});
  run.must("/api/clock", {{"advance", "7m"}});
  const auto first_script = run.get("/api/run.script");
  const auto first_log = run.get("/api/log.jsonl");
  ASSERT_GT(run.state()["tick"].get<std::uint64_t>(), qmphone::ticks_of(10min));

  auto back = run.must("/api/clock", {{"rewind", "5m"}});
  EXPECT_EQ(back["time"], "05:00.000") << back.dump();
  auto s = run.state();
  EXPECT_EQ(s["time"], "05:00.000");
  EXPECT_TRUE(s["paused"].get<bool>());
  EXPECT_TRUE(s["rewinding"].is_null());
  const auto png = run.get("/api/screen.png");
  // The page's timeline stands where it stood then; the log only grows.
  const auto cut_id = run.first_id();
  const auto after_log = run.get("/api/log.jsonl");
  ASSERT_TRUE(after_log.starts_with(first_log));
  const auto rest = after_log.substr(first_log.size());
  const auto rewind_line = json::parse(rest.substr(0, rest.find('\n')));
  EXPECT_EQ(rewind_line["kind"], "rewind") << rewind_line.dump();
  const auto first = log_lines(first_log);
  const auto kept = std::stoull(cut_id.substr(0, cut_id.find('/')));
  ASSERT_LT(kept, first.size());
  EXPECT_LE(first[kept - 1]["tick"].get<std::uint64_t>(), qmphone::ticks_of(5min));
  EXPECT_GT(first[kept]["tick"].get<std::uint64_t>(), qmphone::ticks_of(5min) - 1);
  // The script, cut there, holds the actions before 05:00 and none after.
  const auto cut_script = run.get("/api/run.script");
  EXPECT_NE(cut_script.find("key down\n"), std::string::npos) << cut_script;
  EXPECT_EQ(cut_script.find("6m peer counters"), std::string::npos) << cut_script;

  // A batch run of the scene shoots at 05:00 what the page shows: the shot
  // after every action at or before 05:00.
  const auto shots = dir_ / "shots";
  ASSERT_EQ(batch(with_line_at(first_script, "5m shot back", 5min), length_of(first_script), shots), 0)
      << slurp(dir_ / "batch.out");
  const auto shot = shot_named(shots, "back");
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(slurp(shot), png);

  // On again without new actions: the same lines as the first time.
  run.must("/api/clock", {{"advance", "5m"}});
  const auto again = log_lines(run.get("/api/log.jsonl"));
  std::vector<json> second(again.begin() + static_cast<std::ptrdiff_t>(first.size() + 1), again.end());
  std::vector<json> expected;
  for (std::size_t i = kept; i < first.size() && first[i]["tick"].get<std::uint64_t>() <= qmphone::ticks_of(10min); ++i)
    expected.push_back(first[i]);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(second, expected);

  // A new action now starts another future: the script has it, and that
  // script replays to the screen the page shows at its end.
  run.must("/api/action", {{"line", "key left-soft"}});
  run.must("/api/clock", {{"advance", "30s"}});
  const auto last_script = run.get("/api/run.script");
  const auto last_png = run.get("/api/screen.png");
  EXPECT_NE(last_script.find("\n10m key left-soft\n"), std::string::npos) << last_script;
  EXPECT_NE(last_script.find("\n9m network on\n"), std::string::npos) << last_script;
  const auto replay_shots = dir_ / "replay-shots";
  ASSERT_EQ(batch(last_script, length_of(last_script), replay_shots), 0) << slurp(dir_ / "batch.out");
  const auto end_shot = shot_named(replay_shots, "end");
  ASSERT_FALSE(end_shot.empty());
  EXPECT_EQ(slurp(end_shot), last_png);

  // Back one step: to the newest poll, key or window of this future.
  auto timeline = log_lines(run.get("/api/log.jsonl"));
  timeline.erase(timeline.begin() + static_cast<std::ptrdiff_t>(kept), timeline.begin() + static_cast<std::ptrdiff_t>(first.size() + 1));
  const auto now = run.state()["tick"].get<std::uint64_t>();
  std::uint64_t previous = 0;
  for (const auto& l : timeline) {
    const auto kind = l["kind"].get<std::string>(), text = l["text"].get<std::string>();
    const bool event = (kind == "request" && text.starts_with("request sent: GET /feed.php ")) ||
                       (kind == "window" && text.ends_with(" opened")) || (kind == "script" && text.starts_with("key "));
    if (event && l["tick"].get<std::uint64_t>() < now) previous = l["tick"].get<std::uint64_t>();
  }
  ASSERT_GT(previous, qmphone::ticks_of(10min) - 1);
  EXPECT_EQ(run.must("/api/clock", {{"rewind", "-1 event"}})["tick"], previous);
  EXPECT_EQ(run.end(), 0);
}

}  // namespace

namespace {

// A loopback port where nothing listens: bound, then let go.
int free_port() {
  httplib::Server probe;
  const int port = probe.bind_to_any_port("127.0.0.1");
  return port;
}

// Where the run cannot go, and runs that cannot go back at all: each
// answer gives its reason, and the phone stays where it was.
TEST_F(LiveRewind, RefusesWhatItCannotReachWithItsReason) {
  const auto root = dir_ / "root";
  const auto outside = "127.0.0.1:" + std::to_string(free_port());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool touch_settings;  // the settings file changed from outside the phone after a minute
    json ask;
    int status;
    const char* reason;
  } cases[] = {
      {"the future", {}, false, "5m", 400, "05:00.000 is in the future: the phone is at 02:"},
      {"before the start", {}, false, "-10m", 400, "past the run's start at 00:00.000"},
      {"not a time", {}, false, "soon", 400, "bad rewind 'soon'"},
      {"an outside service", {"--service", outside}, false, "0s", 409,
       "rewind needs the built-in service: a run against an outside service cannot be run again"},
      {"past an outside edit", {"--root", root.string()}, true, "30s", 409,
       "the settings file was changed outside the phone at 01:"},
      // The newest checkpoint before the target is older than the edit.
      {"after an outside edit", {"--root", (root / "again").string()}, true, "-10s", 409,
       "the settings file was changed outside the phone at 01:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServedRun run(c.args, dir_ / "err.txt");
    ASSERT_TRUE(run.up()) << slurp(dir_ / "err.txt") << run.output();
    run.must("/api/clock", {{"advance", "1m"}});
    const auto file = c.touch_settings ? fs::path(c.args[1]) / "4" / "ZBin" / "etc" / "Quillmora.bcfg" : fs::path();
    if (c.touch_settings) {
      ASSERT_TRUE(fs::exists(file));
      fs::last_write_time(file, fs::file_time_type::clock::now());
    }
    run.must("/api/clock", {{"advance", "1m"}});
    const auto before = run.state();
    auto r = run.post("/api/clock", {{"rewind", c.ask}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_NE(r->body.find(c.reason), std::string::npos) << r->body;
    const auto after = run.state();
    EXPECT_EQ(after["tick"], before["tick"]);
    EXPECT_TRUE(after["rewinding"].is_null());
    // The phone goes on where it was, its root whole.
    if (c.touch_settings) {
      EXPECT_TRUE(fs::exists(file));
    }
    run.must("/api/clock", {{"advance", "1m"}});
    EXPECT_EQ(run.end(), 0);
  }
}

// A copy that stands at its target right after one of the page's actions
// keeps it for the rewinds to come, also from a checkpoint before it.
TEST_F(LiveRewind, ARewindJustAfterAPageActionKeepsItForTheNext) {
  ServedRun run({}, dir_ / "err.txt");
  ASSERT_TRUE(run.up()) << slurp(dir_ / "err.txt") << run.output();
  run.must("/api/clock", {{"advance", "8m"}});
  run.must("/api/action", {{"line", "peer counters messages=+5"}});
  run.must("/api/clock", {{"advance", "1m"}});
  run.must("/api/clock", {{"rewind", "-1m"}});
  EXPECT_EQ(run.state()["peer"]["counters"]["messages"], 5);
  run.must("/api/clock", {{"advance", "1m"}});
  run.must("/api/clock", {{"rewind", "-30s"}});
  EXPECT_EQ(run.state()["peer"]["counters"]["messages"], 5);
  EXPECT_NE(run.get("/api/run.script").find("peer counters messages=+5"), std::string::npos);
  EXPECT_EQ(run.end(), 0);
}

}  // namespace
