// The agent's rooms stand in the order of the dispatch's steps; each one
// includes only the rooms before it, and of the core only what it lends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qmtest {
namespace {

namespace fs = std::filesystem;

// Every "programs/qmagent/..." header a source of the room includes.
std::vector<std::string> agent_includes(const fs::path& room) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"programs/qmagent/([^"]+)")re");
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(room)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, kInclude)) out.push_back(entry.path().filename().string() + ": " + m[1].str());
    }
  }
  return out;
}

TEST(AgentRooms, EachRoomIncludesOnlyTheRoomsOfEarlierSteps) {
  struct Room {
    const char* name;
    std::vector<std::string> may_include;  // folders, or single headers
  };
  const Room rooms[] = {
      {"settings", {"settings/"}},
      {"session", {"settings/", "session/"}},
      {"ui", {"settings/", "session/", "ui/", "agent/shared.h"}},
      {"ipc", {"settings/", "session/", "ui/", "ipc/", "agent/shared.h"}},
  };
  const fs::path root = fs::path(QM_SOURCE_DIR) / "programs" / "qmagent";
  for (const Room& room : rooms) {
    const auto includes = agent_includes(root / room.name);
    EXPECT_FALSE(includes.empty()) << room.name;
    for (const std::string& inc : includes) {
      const std::string header = inc.substr(inc.find(": ") + 2);
      bool allowed = false;
      for (const std::string& prefix : room.may_include) allowed = allowed || header.rfind(prefix, 0) == 0;
      EXPECT_TRUE(allowed) << room.name << "/" << inc;
    }
  }
}

}  // namespace
}  // namespace qmtest
