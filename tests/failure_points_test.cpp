// Every failure point of the agent's life: start and login, three feed
// cycles (one with news and its popup), keys, the menu, a refresh, the
// browser link, the idle screen, each inter-program command, and close.
// For each n the n-th allocation for a program fails, and for each file
// operation each drive fault is put on it once; with the heap checker on,
// every run must end with no fault, no leak, the agent polling again, and
// the settings file on disk whole. make test runs a spread of the points;
// QM_FAULTS_FULL=1 (make faults) runs them all.
#include <gmock/gmock.h>

#include <cstdlib>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/record.h"
#include "platform/keys.h"
#include "phone/apps/ipc_receiver.h"
#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using Fault = phone::FaultInjector::DriveFault;

class FailurePoints : public UiTest {
 protected:
  struct Outcome {
    std::vector<std::string> faults;
    bool polled_again = false;
    bool injected = false;
    bool alive_at_end = false;
    std::uint64_t start_allocations = 0;  // made before main returned
    std::string gone_after;  // the step after which the agent was no longer loaded
    std::uint64_t allocations = 0, file_operations = 0;
    std::vector<std::uint8_t> settings_on_disk;
  };

  // A new phone in a clean root, as the fixture gives the first one.
  void fresh_phone() {
    agent_ = nullptr;
    phone_.reset();
    stepped_.reset();
    peer_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::create_directories(root_ / "0");
    fs::create_directories(root_ / "4");
    phone_ = std::make_unique<phone::Phone>(root_);
    phone_->set_heap_check(true);
    phone().drives().make_dirs("4:\\ZBin\\etc");
    phone().drives().make_dirs("0:\\ZBin\\etc");
  }

  bool alive() { return agent_ && agent_->live; }
  void cycle() {
    if (!alive()) return;
    auto t = timer("refresh");
    std::optional<std::uint64_t> before = t ? std::optional(t->expiry) : std::nullopt;
    phone().run_until([&] { return !alive() || poll_done(before); }, 3 * kTicksPerMinute);
  }
  void step(Outcome& o, const char* name) {
    if (o.gone_after.empty() && !alive()) o.gone_after = name;
  }

  // The life, with whatever failure is planned; nothing in it may assert,
  // since a failed step is what the run is about.
  Outcome life(const std::function<void(phone::FaultInjector&)>& plan) {
    fresh_phone();
    write_settings(account_settings({{cfg::kTimeout, "1"}}));
    if (qmphone::install_assets(phone(), QM_ASSET_DIR, kFolder)) return {{"assets not installed"}};
    peer();
    plan(phone().injector());
    auto r = phone().start_program(install_image("qmagent"));
    agent_ = r.program;
    Outcome o;
    o.start_allocations = phone().injector().allocations();
    if (agent_) {
      phone().run_until([&] { return !alive() || logged_in(); }, 2 * kTicksPerMinute);
      cycle();
      step(o, "first cycle");
      qmservice::Counters news;
      news.messages = 2;
      news.friends = 1;
      peer().set_counters(kEmail, news);
      cycle();  // news: vibration, sound, the popup
      step(o, "news");
      phone().run_for(kTicksPerMinute / 10);
      press(keys::kLeftSoft);  // the popup's key, or the menu
      step(o, "left soft");
      press(keys::kRed);
      step(o, "red");
      phone().ipc_receiver().send_request(1);  // the menu
      phone().settle();
      for (int i = 0; i < 5; ++i) press(keys::kDown);
      press(1);  // refresh on a section
      for (int i = 0; i < 5; ++i) press(keys::kUp);
      press(keys::kEnter);  // the page link in the browser
      step(o, "menu");
      press(keys::kRed);
      step(o, "red after the menu");
      for (int command : {2, 9, 10, 11, 12, 13, 99}) {
        phone().ipc_receiver().send_request(command);
        phone().settle();
      }
      step(o, "commands");
      cycle();
      phone().run_for(kTicksPerMinute);  // the idle screen's minute
      // The plan was one failure: memory and files are back, so the agent
      // must poll again within one cycle.
      std::size_t before = peer().requests().size();
      o.polled_again = phone().run_until([&] { return peer().requests().size() > before; }, 2 * kTicksPerMinute);
      o.alive_at_end = alive();
      if (auto* d = alive() ? daemon() : nullptr) phone().machines().close(d->id);
      phone().run_for(100);
    }
    o.faults = fault_texts();
    o.injected = phone().injector().injected();
    o.allocations = phone().injector().allocations();
    o.file_operations = phone().injector().file_operations();
    o.settings_on_disk = read_bytes(kDrive4Settings);
    return o;
  }

  // Points to try out of 1..count: all of them in the full runs, else the
  // first few and an even spread.
  static std::vector<std::uint64_t> points(std::uint64_t count) {
    bool full = std::getenv("QM_FAULTS_FULL") != nullptr;
    std::vector<std::uint64_t> out;
    for (std::uint64_t n = 1; n <= count; ++n)
      if (full || n <= 3 || n % std::max<std::uint64_t>(1, count / 12) == 0) out.push_back(n);
    return out;
  }
};

TEST_F(FailurePoints, EveryAllocationOfTheLifeMayFail) {
  Outcome clean = life([](phone::FaultInjector&) {});
  ASSERT_THAT(clean.faults, ::testing::IsEmpty());
  ASSERT_TRUE(clean.polled_again);
  ASSERT_TRUE(clean.alive_at_end) << "gone after " << clean.gone_after;
  ASSERT_GT(clean.allocations, 10u);
  int runs = 0;
  for (std::uint64_t n : points(clean.allocations)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(clean.allocations));
    Outcome o = life([n](phone::FaultInjector& f) { f.fail_allocation(n); });
    EXPECT_THAT(o.faults, ::testing::IsEmpty());
    // A program that cannot get memory while it starts may refuse to run;
    // it then leaves nothing behind. Past its start, it must go on.
    if (n > clean.start_allocations || o.alive_at_end) {
      EXPECT_TRUE(o.polled_again);
      EXPECT_TRUE(o.alive_at_end) << "gone after " << o.gone_after;
    }
    ++runs;
  }
  std::printf("allocation failure points: %d runs of %llu allocations (%llu while the agent starts)\n", runs,
              static_cast<unsigned long long>(clean.allocations),
              static_cast<unsigned long long>(clean.start_allocations));
}

TEST_F(FailurePoints, EveryFileOperationOfTheLifeMayMeetEachDriveFault) {
  Outcome clean = life([](phone::FaultInjector&) {});
  ASSERT_THAT(clean.faults, ::testing::IsEmpty());
  ASSERT_GT(clean.file_operations, 0u);
  const std::vector<std::uint8_t> old_settings = settings_with(account_settings({{cfg::kTimeout, "1"}}));
  int runs = 0;
  for (std::uint64_t n : points(clean.file_operations)) {
    for (Fault fault : {Fault::kMissing, Fault::kReadOnly, Fault::kFull}) {
      SCOPED_TRACE("file operation " + std::to_string(n) + " of " + std::to_string(clean.file_operations) +
                   ", drive fault " + std::to_string(static_cast<int>(fault)));
      Outcome o = life([n, fault](phone::FaultInjector& f) { f.fail_file_operation(n, fault); });
      EXPECT_THAT(o.faults, ::testing::IsEmpty());
      // The settings file is the one written before, or a whole new one the
      // agent wrote (its defaults, when it could not read the old one):
      // never a mix.
      bool old_file = o.settings_on_disk == old_settings;
      bool whole_new = phone::bcfg::check(o.settings_on_disk, {phone::bcfg::kAgentBlockSize}).empty();
      EXPECT_TRUE(old_file || whole_new) << o.settings_on_disk.size() << " bytes";
      // With its account still there, the agent goes on polling; with its
      // defaults written it has no password, opens the settings editor and
      // ends, as on a new phone.
      if (old_file) {
        EXPECT_TRUE(o.alive_at_end) << "gone after " << o.gone_after;
        EXPECT_TRUE(o.polled_again);
      }
      ++runs;
    }
  }
  std::printf("file failure points: %d runs over %llu file operations\n", runs,
              static_cast<unsigned long long>(clean.file_operations));
}

}  // namespace
}  // namespace qmtest
