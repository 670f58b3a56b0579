// What a copy of the phone's process needs of its own: a runaway watchdog
// and a stop line that work in a forked child, and the root's files as
// they were at the checkpoint it was forked at.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "phone/machine/stop_request.h"
#include "tests/phone_fixture.h"
#include "tools/qmphone/rewind/root_snapshot.h"

namespace qmtest {
namespace {

using qmphone::rewind::RootSnapshot;
using ::testing::HasSubstr;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

class RewindCopies : public PhoneTest {};

TEST_F(RewindCopies, AForkedChildStopsRunawayCodeAndHasAStopLineOfItsOwn) {
  auto& p = start("phone_probe");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(30);  // a broken watchdog fails the test instead of hanging it
    phone().cpu().set_runaway_limit_us(100'000);
    const bool stopped = !phone().call_symbol(p, "probe_spin", {});
    bool reported = false;
    for (const auto& f : phone().log().faults()) reported = reported || f.what.find("runaway") != std::string::npos;
    phone::request_stop(SIGTERM);
    const bool own_line = readable(phone::stop_descriptor());
    ::_exit(stopped && reported && own_line ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The child's stop is not this process's.
  EXPECT_EQ(phone::stop_requested(), 0);
  EXPECT_FALSE(readable(phone::stop_descriptor()));
  // Nor is its watchdog: this one still stops runaway code.
  phone().cpu().set_runaway_limit_us(100'000);
  EXPECT_FALSE(phone().call_symbol(p, "probe_spin", {}));
}

std::string tree_of(const fs::path& root) {
  std::ostringstream out;
  std::vector<fs::path> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  for (const auto& p : all) {
    out << p.lexically_relative(root).string();
    if (fs::is_regular_file(p)) out << " = " << std::ifstream(p).rdbuf();
    out << "\n";
  }
  return out.str();
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

TEST_F(RewindCopies, ASnapshotOfTheRootPutsBackWhatChangedAndRemovesWhatCame) {
  const fs::path root = fresh_root("snapshot-root");
  const fs::path keep = fresh_root("snapshot-keep");
  put(root / "4/ZBin/etc/settings.bcfg", "settings as at the checkpoint");
  put(root / "0/ZBin/Quillmora/Cache/feed", "12345");
  fs::create_directories(root / "0/ZBin/Quillmora/Empty");
  const std::string before = tree_of(root);

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      // Same size, within the file times' grain: still seen as a change.
      {"a file rewritten in place", [&] { put(root / "0/ZBin/Quillmora/Cache/feed", "54321"); }},
      {"a file removed", [&] { fs::remove(root / "4/ZBin/etc/settings.bcfg"); }},
      {"a folder removed", [&] { fs::remove_all(root / "0/ZBin/Quillmora"); }},
      {"a file and a folder added", [&] { put(root / "0/ZBin/new/file", "new"); }},
      {"a file turned folder", [&] {
         fs::remove(root / "0/ZBin/Quillmora/Cache/feed");
         put(root / "0/ZBin/Quillmora/Cache/feed/inner", "x");
       }},
  };
  RootSnapshot first, second;
  ASSERT_EQ(RootSnapshot::take(root, keep / "first", nullptr, first), std::nullopt);
  // A later one starts from the earlier one; unchanged files may be linked.
  ASSERT_EQ(RootSnapshot::take(root, keep / "second", &first, second), std::nullopt);
  EXPECT_EQ(second.files(), 2u);
  for (const auto& c : cases) {
    c.change();
    ASSERT_EQ(second.restore(root), std::nullopt) << c.what;
    EXPECT_EQ(tree_of(root), before) << c.what;
  }
  // Taking one into a folder that cannot be made says why.
  RootSnapshot none;
  put(keep / "occupied", "a file, not a folder");
  EXPECT_THAT(RootSnapshot::take(root, keep / "occupied" / "x", nullptr, none).value_or(""),
              HasSubstr("cannot create the checkpoint's folder"));
  fs::remove_all(root);
  fs::remove_all(keep);
}

}  // namespace
}  // namespace qmtest
