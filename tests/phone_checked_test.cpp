// Programs checked as they run: undefined-behaviour traps in checked images
// named by function, code and data kept apart, and the heap checker's red
// zones, quarantine and leak sites. Each fault names the instruction, and the
// phone goes on.
#include <gmock/gmock.h>

#include "tests/phone_fixture.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace qmtest {
namespace {

// Runs functions of one guest program by name on a phone and judges each run by its return value
// and by the fault log. start() installs the normal build and start_checked() the trapping one
// under the same guest path, so the helper a test calls decides which build runs. Faults add up in
// the log during a test, so a test notes its size before a call and judges only what came after.
// Calls that must fault go through expect_fault(); calls that must return go through call(), which
// fails the test if nothing comes back.
class PhoneChecked : public PhoneTest {
 protected:
  // Overwriting lets one test start both builds in turn, since they share a path. A failed start
  // throws, because the method returns a reference and has no program to refer to.
  phone::Program& start_checked(const std::string& name) {
    fs::create_directories(root_ / "0" / "ZBin");
    fs::copy_file(checked_image_file(name), root_ / "0" / "ZBin" / (name + ".elf"), fs::copy_options::overwrite_existing);
    auto r = phone().start_program("0:\\ZBin\\" + name + ".elf");
    if (!r.program) throw std::runtime_error(r.error);
    return *r.program;
  }
  // Runs fn and expects it to stop with one fault holding every part.
  void expect_fault(phone::Program& p, const std::string& fn, std::initializer_list<std::uint32_t> args,
                    std::vector<std::string> parts) {
    SCOPED_TRACE(fn);
    std::size_t before = fault_texts().size();
    // call_symbol() is used directly because call() would fail the test when the function does not
    // return.
    EXPECT_FALSE(phone().call_symbol(p, fn, args));
    auto faults = fault_texts();
    faults.erase(faults.begin(), faults.begin() + static_cast<std::ptrdiff_t>(before));
    // The assertion guards faults[0] below. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
    for (const auto& part : parts) EXPECT_THAT(faults[0], HasSubstr(part));
  }
};

TEST_F(PhoneChecked, UndefinedBehaviourTrapsAreNamedByFunction) {
  auto& p = start_checked("checked_probe");
  // 0x7FFFFFFF is the largest 32-bit signed value, so adding 1 overflows. For probe_index the edge
  // lies between 3, which returns below, and 4, which traps.
  expect_fault(p, "probe_add", {0x7FFFFFFF, 1}, {"undefined behaviour in checked_probe at probe_add+0x"});
  expect_fault(p, "probe_index", {4}, {"undefined behaviour in checked_probe at probe_index+0x"});
  // In range, the checked code runs as the normal one.
  std::size_t before = fault_texts().size();
  EXPECT_EQ(call(p, "probe_add", {40, 2}), 42);
  EXPECT_EQ(call(p, "probe_index", {3}), 4);
  EXPECT_EQ(fault_texts().size(), before);
}

TEST_F(PhoneChecked, TheTrapIsUndefinedBehaviourOnlyWhereTheBuildMarkedTheImageChecked) {
  struct Case {
    bool checked;
    const char* says;
  };
  const Case cases[] = {
      {false, "(probe_trap)"},  // __builtin_trap() in a normal image
      {true, "undefined behaviour in checked_probe at probe_trap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checked ? "checked image" : "normal image");
    auto& p = c.checked ? start_checked("checked_probe") : start("checked_probe");
    EXPECT_EQ(p.checked, c.checked);
    expect_fault(p, "probe_trap", {}, {c.says, c.checked ? "undefined behaviour" : ": undefined instruction"});
    // Needed as well as the parts above, which only show what the text holds and not what it
    // leaves out.
    if (!c.checked) EXPECT_THAT(fault_texts().back(), Not(HasSubstr("undefined behaviour")));
  }
}

TEST_F(PhoneChecked, TheNormalImageHasNoTraps) {
  auto& p = start("checked_probe");
  // Without traps the sum wraps: 0x7FFFFFFF + 1 is 0x80000000, the lowest signed value, which is
  // how call() returns it.
  EXPECT_EQ(call(p, "probe_add", {0x7FFFFFFF, 1}), static_cast<std::int32_t>(0x80000000u));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(PhoneChecked, CodeAndDataAreKeptApart) {
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "checked image" : "normal image");
    auto& p = checked ? start_checked("checked_probe") : start("checked_probe");
    expect_fault(p, "probe_write_code", {}, {"probe_write_code", "write to code"});
    expect_fault(p, "probe_jump_data", {}, {"instruction fetch from memory that holds no code"});
    expect_fault(p, "probe_jump_stack", {}, {"instruction fetch from memory that holds no code"});
    // The code was not changed, and the program goes on.
    std::size_t before = fault_texts().size();
    EXPECT_EQ(call(p, "probe_add", {1, 2}), 3);
    EXPECT_EQ(fault_texts().size(), before);
  }
}

TEST_F(PhoneChecked, HeapCheckerReportsEachBadAccessAtTheInstruction) {
  // The normal build is enough here: the heap checker belongs to the phone, and the fixture's
  // constructor turns it on.
  auto& p = start("checked_probe");
  struct Case {
    std::int32_t at;
    bool write;
    const char* what;
  };
  // Offsets count from the start of a 16-byte block, so 0 to 15 are valid. 16 is the first byte
  // after it, and 31 is reported as 31 - 16 = 15 bytes after.
  const Case cases[] = {
      {16, true, "heap overflow: write of 1 bytes at"},  {16, false, "heap overflow: read of 1 bytes at"},
      {-1, true, "1 bytes before a block of 16 bytes"}, {-16, false, "16 bytes before a block of 16 bytes"},
      {31, true, "15 bytes after a block of 16 bytes"},
  };
  for (const auto& c : cases) {
    // Arguments are passed as 32-bit words, so offset -1 travels as 0xFFFFFFFF. The last two parts
    // ask for both places: the allocating call and the access itself.
    expect_fault(p, "probe_heap_touch", {static_cast<std::uint32_t>(c.at), c.write},
                 {c.what, "allocated at checked_probe:probe_heap_touch+0x", "(probe_heap_touch+0x"});
  }
  expect_fault(p, "probe_use_after_free", {},
               {"use after free: read of 4 bytes", "4 bytes into a block of 32 bytes",
                "allocated at checked_probe:probe_use_after_free+0x", "freed at checked_probe:probe_use_after_free+0x"});
  // Inside the block nothing is reported.
  std::size_t before = fault_texts().size();
  // 15 is the last byte of the block, one below the first offset that faults above.
  EXPECT_EQ(call(p, "probe_heap_touch", {15, 1}), 0);
  EXPECT_EQ(call(p, "probe_heap_ok"), 78);
  EXPECT_EQ(fault_texts().size(), before);
}

TEST_F(PhoneChecked, LeaksAtUnloadNameTheAllocatingCall) {
  auto& p = start("checked_probe");
  call(p, "probe_keep", {24});
  call(p, "probe_release");
  // The release is complete only after settle(), so p.live and the leak reports are read after it.
  // The program's record can still be read then.
  phone().settle();
  EXPECT_FALSE(p.live);
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("left 1 heap blocks (24 bytes)")));
  EXPECT_THAT(fault_texts(), Contains(AllOf(HasSubstr("leak: a block of 24 bytes allocated at checked_probe"),
                                            HasSubstr("probe_keep+0x"))));
}

TEST_F(PhoneChecked, AnOverrunIsReportedOnceWhereverItIsFound) {
  struct Case {
    const char* what;
    bool heap_check;
    bool freed;          // by the program, else left at unload
    const char* report;  // the one report of the overrun
  };
  const Case cases[] = {
      {"checked, then freed", true, true, "heap overflow: write of 1 bytes at"},
      {"checked, left at unload", true, false, "heap overflow: write of 1 bytes at"},
      {"unchecked, then freed", false, true, "was overrun: its guard bytes are damaged"},
      {"unchecked, left at unload", false, false, "guard bytes of a block of 24 bytes were overwritten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = static_cast<std::ptrdiff_t>(fault_texts().size());
    // Set before the program starts, so its block is allocated under the setting of this case. The
    // phone is shared by the cases, so each one sets it anew.
    phone().set_heap_check(c.heap_check);
    auto& p = start("checked_probe");
    call(p, "probe_keep", {24});
    // The result is ignored on purpose: with the checker on the write faults and nothing returns,
    // which call() would count as a failure.
    phone().call_symbol(p, "probe_poke_held", {24});  // the first byte after it
    if (c.freed) call(p, "probe_free_held");
    call(p, "probe_release");
    phone().settle();
    ASSERT_FALSE(p.live);
    auto faults = fault_texts();
    faults.erase(faults.begin(), faults.begin() + before);
    // Looks for any of the wordings used for an overrun. A text with two of them, such as "was
    // overrun: its guard bytes are damaged", still counts once.
    const auto overruns = std::count_if(faults.begin(), faults.end(), [](const std::string& f) {
      return f.find("overflow") != std::string::npos || f.find("overrun") != std::string::npos ||
             f.find("guard bytes") != std::string::npos;
    });
    EXPECT_EQ(overruns, 1) << ::testing::PrintToString(faults);
    // Every expected report holds one of the counted wordings, so with a count of 1 this is the
    // only overrun report.
    EXPECT_THAT(faults, Contains(HasSubstr(c.report)));
    if (c.freed) continue;
    // The summary at unload has no instruction to name, and says how to
    // have each block's allocating call when the checker is off.
    const std::string summary = "fault in checked_probe: left 1 heap blocks (24 bytes) allocated at unload";
    // Contains() with a plain string compares whole texts, so with the checker on the summary must
    // come without the hint.
    EXPECT_THAT(faults, Contains(c.heap_check ? summary : summary + "; --heap-check names each block's allocating site"));
  }
}

}  // namespace
}  // namespace qmtest
