// The phone's floors stand on one another: the machine and the device
// libraries at the bottom, the firmware on the machine, the devices on the
// firmware. A floor includes only the floors below it; a part that still
// takes the whole phone (phone/phone.h) is named here, and the list shrinks
// as parts take the parts they use instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qmtest {
namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;    // relative to phone/
  std::string header;  // as written
};

// Every quoted include of the sources under a floor, its subfolders too.
std::vector<Include> includes_under(const fs::path& phone_dir, const std::string& floor) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(phone_dir / floor)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, kInclude))
        out.push_back({fs::relative(entry.path(), phone_dir).generic_string(), m[1].str()});
    }
  }
  return out;
}

bool starts_with_any(const std::string& s, const std::vector<std::string>& prefixes) {
  for (const std::string& p : prefixes)
    if (s.rfind(p, 0) == 0) return true;
  return false;
}

TEST(PhoneRooms, EachFloorIncludesOnlyTheFloorsBelowIt) {
  struct Floor {
    const char* name;
    std::vector<std::string> may_include;  // folders, or single headers
  };
  const Floor floors[] = {
      {"lib", {"phone/lib/", "platform/"}},
      {"machine", {"phone/machine/", "phone/lib/", "platform/"}},
      // The dispatcher hands each call to the service table.
      {"firmware",
       {"phone/firmware/", "phone/machine/", "phone/lib/", "platform/", "phone/services/service_table.h",
        "phone/services/service_args.h", "phone/phone.h"}},
      {"devices", {"phone/devices/", "phone/firmware/", "phone/machine/", "phone/lib/", "platform/", "phone/phone.h"}},
  };
  const fs::path phone_dir = fs::path(QM_SOURCE_DIR) / "phone";
  for (const Floor& floor : floors) {
    const auto includes = includes_under(phone_dir, floor.name);
    EXPECT_FALSE(includes.empty()) << floor.name;
    for (const Include& inc : includes) {
      EXPECT_TRUE(starts_with_any(inc.header, floor.may_include)) << inc.file << ": " << inc.header;
    }
  }
}

// The top level only composes: every other source stands on a floor.
TEST(PhoneRooms, TheTopLevelHoldsOnlyThePhone) {
  for (const auto& entry : fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "phone")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) continue;
    EXPECT_TRUE(name == "phone.h" || name == "phone.cpp") << name;
  }
}

TEST(PhoneRooms, OnlyTheNamedPartsTakeTheWholePhone) {
  const std::vector<std::string> named = {
      "firmware/dispatch.cpp",
      "firmware/state_machines.cpp",
      "firmware/program_table/program_table.cpp",
      "devices/gui/gui.cpp",
      "devices/gui/gui_menus.cpp",
      "devices/gui/gui_windows.cpp",
      "devices/gui/idle_screen.cpp",
      "devices/gui/menu_drawing.cpp",
      "devices/media/media.cpp",
      "devices/data_connection/data_connection.cpp",
  };
  const fs::path phone_dir = fs::path(QM_SOURCE_DIR) / "phone";
  std::vector<std::string> found;
  for (const char* floor : {"firmware", "devices"})
    for (const Include& inc : includes_under(phone_dir, floor))
      if (inc.header == "phone/phone.h") found.push_back(inc.file);
  for (const std::string& file : found)
    EXPECT_NE(std::find(named.begin(), named.end(), file), named.end()) << file << " includes phone/phone.h";
  // A part that no longer takes the phone leaves the list.
  for (const std::string& file : named)
    EXPECT_NE(std::find(found.begin(), found.end(), file), found.end()) << file << " is named but takes its parts";
}

}  // namespace
}  // namespace qmtest
