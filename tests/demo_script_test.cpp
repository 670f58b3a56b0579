// The demo's shots show what their names say: each is taken after the
// event it is named for, with the agent's windows as that moment has them.
#include <map>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"

namespace {

using qmtest::RunnerProcess;

struct LogLine {
  std::string kind, text;
};

// The kind and text of each JSON line; the runner escapes only '"' and '\'
// in them, which these cases never hold.
std::vector<LogLine> log_lines(const std::string& jsonl) {
  auto field = [](const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return std::string();
    const auto begin = at + key.size();
    return line.substr(begin, line.find('"', begin) - begin);
  };
  std::vector<LogLine> out;
  for (std::size_t at = 0, nl; at < jsonl.size(); at = nl + 1) {
    nl = jsonl.find('\n', at);
    if (nl == std::string::npos) nl = jsonl.size();
    const std::string line = jsonl.substr(at, nl - at);
    out.push_back({field(line, "kind"), field(line, "text")});
  }
  return out;
}

TEST_F(RunnerProcess, EachShotOfTheDemoFollowsWhatItIsNamedFor) {
  const auto log = dir_ / "demo.jsonl";
  auto o = run({"--script", QM_DEMO_SCRIPT, "--account", "none", "--for", "10m", "--log", log.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  struct Case {
    const char* shot;
    const char* after;      // the last event of this text comes before the shot
    bool agent_window_open;  // a popup or a menu of qmagent is on the screen
  };
  const Case cases[] = {
      {"no-connection", "Отсутствует подключение!", false},
      {"browser-opened", "the browser opened", true},  // over the menu it came from
      {"menu-closed", "menu 3 of qmagent closed", false},
      {"recovered", "200, 279 B: messages 2, friends 1, events 1, photos 3, videos 1, groups 2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    bool seen_event = false, shot_taken = false;
    std::map<std::string, bool> open;  // "window 6" -> open
    for (const auto& l : log_lines(slurp(log))) {
      if (l.kind == "window") {
        const auto of = l.text.find(" of qmagent ");
        if (of != std::string::npos) open[l.text.substr(0, of)] = l.text.find(" opened", of) != std::string::npos;
      }
      if (l.text.find(c.after) != std::string::npos) seen_event = true;
      if (l.kind == "script" && l.text == std::string("shot ") + c.shot) {
        shot_taken = true;
        EXPECT_TRUE(seen_event) << "the shot comes before " << c.after;
        bool any_open = false;
        for (const auto& [name, is_open] : open) any_open = any_open || is_open;
        EXPECT_EQ(any_open, c.agent_window_open);
        break;
      }
    }
    EXPECT_TRUE(shot_taken);
  }
}

}  // namespace
