// The phone running a small test program: loading, service arguments,
// state machines, tasks, timers, memory and faults.
#include <elf.h>
#include <gmock/gmock.h>

#include "phone/lib/text/cp1251.h"
#include "tests/phone_fixture.h"

using ::testing::HasSubstr;
using ::testing::Contains;
using ::testing::Eq;
using ::testing::MatchesRegex;

namespace qmtest {
namespace {

class PhoneCore : public PhoneTest {};

TEST_F(PhoneCore, FixedStackAndVariadicArgumentsArriveIntact) {
  auto& p = start("phone_probe");
  int n = call(p, "probe_format", {0xFFFFFFFFu, 99});
  // Windows-1251 text passes through unchanged; -1 and 99 came on the stack.
  std::string expected = "-5|7|beef|abc|Z|123456|%|" + phone::utf8_to_cp1251("Привет") + "|-1|99";
  EXPECT_EQ(text_global(p, "text_out"), expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
  call(p, "probe_stack_args");
  EXPECT_EQ(text_global(p, "text_out"), "1 2 3 4 5 6 7 8");
}

TEST_F(PhoneCore, FormatWideTurnsCyrillicIntoUtf16) {
  auto& p = start("phone_probe");
  EXPECT_EQ(call(p, "probe_wide"), 64);
  std::uint32_t ws = global<std::uint32_t>(p, "wide_out");
  EXPECT_EQ(phone().texts().read_wide(ws), u"Привет, Ёж! -12");
}

TEST_F(PhoneCore, TextServices) {
  auto& p = start("phone_probe");
  EXPECT_EQ(call(p, "probe_text"), 611);  // length 6, last backslash found, needle found
  EXPECT_EQ(text_global(p, "text_out"), "abcd");
}

TEST_F(PhoneCore, TableEntriesAnswerValuesAndAddresses) {
  auto& p = start("phone_probe");
  EXPECT_EQ(call(p, "probe_entries"), 132 * 1000 + 176);
}

TEST_F(PhoneCore, LoadingTwiceGivesFreshGlobals) {
  auto& a = start("phone_probe");
  auto& b = start("phone_probe");
  EXPECT_NE(a.base, b.base);
  EXPECT_EQ(a.base % 8, 0u);
  EXPECT_EQ(global<int>(a, "counter"), 1);
  EXPECT_EQ(global<int>(b, "counter"), 1);
  EXPECT_EQ(global<int>(b, "data_value"), 43);
  call(a, "probe_format", {1, 2});
  EXPECT_EQ(text_global(b, "text_out"), "");
}

TEST_F(PhoneCore, RefusesFilesThatAreNotProgramImages) {
  fs::create_directories(root_ / "0" / "ZBin");
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / "0" / "ZBin" / name, std::ios::binary) << bytes;
    return "0:\\ZBin\\" + name;
  };
  EXPECT_THAT(phone().start_program(write("text.elf", "hello")).error, HasSubstr("not an ELF file"));
  EXPECT_THAT(phone().start_program("0:\\ZBin\\missing.elf").error, HasSubstr("no such file"));
  // The probe image with its machine changed, and with a symbol relocation.
  std::ifstream in(image_file("phone_probe"), std::ios::binary);
  std::string img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string x86 = img;
  x86[18] = 3;  // e_machine
  EXPECT_THAT(phone().start_program(write("x86.elf", x86)).error, HasSubstr("not an ARM program"));
  std::string abs = img;
  Elf32_Ehdr eh;
  std::memcpy(&eh, abs.data(), sizeof eh);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf32_Shdr sh;
    std::memcpy(&sh, abs.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    if (sh.sh_type == SHT_REL) abs[sh.sh_offset + 4] = R_ARM_ABS32;  // the first entry's type
  }
  EXPECT_THAT(phone().start_program(write("abs.elf", abs)).error, HasSubstr("only relative relocations"));
}

TEST_F(PhoneCore, TimerFiresAtItsTickAndARestartedTimerFiresOnce) {
  auto& p = start("phone_probe");
  call(p, "probe_arm_timer", {6480});
  phone().run_until([&] { return global<int>(p, "timer_fired") > 0; }, 100000);
  EXPECT_EQ(phone().now(), 6480u);

  call(p, "probe_arm_timer", {100});
  phone().run_for(50);
  call(p, "probe_arm_timer", {100});  // replaces the pending expiry
  phone().run_for(1000);
  EXPECT_EQ(global<int>(p, "timer_fired"), 2);

  call(p, "probe_arm_timer", {10});
  call(p, "probe_stop_timer");
  call(p, "probe_stop_timer");  // stopping an idle timer is harmless
  phone().run_for(100);
  EXPECT_EQ(global<int>(p, "timer_fired"), 2);
}

TEST_F(PhoneCore, WorkerQueueDrainsBeforeTheNextUiMessage) {
  auto& p = start("phone_probe");
  call(p, "probe_create_machine", {0});
  // Runs in the UI task: queues a, posts message 2000, queues b, arms a timer.
  call(p, "probe_queue");
  phone().run_for(20);
  // a and b run before 2000 is handled; 2000 queues c, which runs before
  // anything else; the timer runs in the UI task and queues c again.
  EXPECT_EQ(text_global(p, "order"), "UabMcTc");
  EXPECT_EQ(global<int>(p, "worker_task_id"), WorkerTask);
}

TEST_F(PhoneCore, MachineEndsOnMinusThreeAndItsCloseHandlerRuns) {
  auto& p = start("phone_probe");
  int id = call(p, "probe_create_machine", {0});
  ASSERT_GT(id, 0);
  EXPECT_NE(phone().machines().find(id), nullptr);
  EXPECT_EQ(phone().machines().find(id)->name, "Probe");
  phone().post_message(2001, 0, id + 1);  // another machine's id: nothing happens
  phone().settle();
  EXPECT_EQ(global<int>(p, "closed_count"), 0);
  phone().post_message(2001, 0, id);
  phone().settle();
  EXPECT_EQ(global<int>(p, "closed_count"), 1);
  EXPECT_EQ(phone().machines().find(id), nullptr);
}

TEST_F(PhoneCore, CreateHandlerThatCreatesAMachine) {
  auto& p = start("phone_probe");
  int outer = call(p, "probe_create_machine", {1});
  int inner = global<int>(p, "nested_machine_id");
  EXPECT_GT(inner, 0);
  EXPECT_NE(inner, outer);
  EXPECT_EQ(global<int>(p, "created_count"), 2);
  EXPECT_TRUE(phone().machines().find(outer) && phone().machines().find(inner));
}

TEST_F(PhoneCore, ReleasedImageIsNeverRunAgain) {
  auto& p = start("phone_probe");
  call(p, "probe_arm_timer", {100});
  std::uint32_t fn = sym(p, "probe_format");
  call(p, "probe_release");
  phone().settle();
  EXPECT_FALSE(p.live);
  // The timer it left armed is reported at unload and never fires.
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("left 1 timers armed")));
  phone().run_for(1000);
  EXPECT_FALSE(phone().call(fn, {1, 2}, "a test call"));
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("call into the released image of phone_probe")));
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("probe_format")));
}

TEST_F(PhoneCore, HeapFaultsAreReported) {
  // The guard bytes as the phone checks them without the heap checker,
  // which would stop the overrun at its first byte.
  phone().set_heap_check(false);
  auto& p = start("phone_probe");
  call(p, "probe_overrun");
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("guard bytes are damaged")));
  call(p, "probe_double_free");
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("double free")));
  auto before = phone().heap().live_blocks(p.id);
  call(p, "probe_leak", {100});
  EXPECT_EQ(phone().heap().live_blocks(p.id), before + 1);
  call(p, "probe_release");
  phone().settle();
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("left 1 heap blocks (100 bytes)")));
  EXPECT_EQ(phone().heap().live_blocks(p.id), 0u);
}

TEST_F(PhoneCore, GuestFaultsAreReportedWithTheirPlaceAndThePhoneGoesOn) {
  auto& p = start("phone_probe");
  EXPECT_FALSE(phone().call_symbol(p, "probe_crash", {}));
  EXPECT_THAT(fault_texts(), Contains(AllOf(HasSubstr("phone_probe"), HasSubstr("probe_crash"),
                                            HasSubstr("unmapped memory at 0x00000010"))));
  EXPECT_EQ(call(p, "probe_unknown_service"), 0);
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("unknown service 0x7ff")));
  phone().cpu().set_runaway_limit_us(100'000);
  EXPECT_FALSE(phone().call_symbol(p, "probe_spin", {}));
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("runaway")));
  // Still usable afterwards.
  EXPECT_EQ(call(p, "probe_entries"), 132 * 1000 + 176);
}

TEST_F(PhoneCore, CallTraceRecordsServicesWithDecodedArguments) {
  auto& p = start("phone_probe");
  phone().log().set_tracing(true);
  call(p, "probe_arm_timer", {6480});
  auto calls = phone().log().calls_of("TimerStart");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, HasSubstr("6480"));
  EXPECT_THAT(calls[0].args, HasSubstr("phone_probe:on_timer"));
  EXPECT_EQ(calls[0].program, "phone_probe");
  EXPECT_EQ(calls[0].task, UiTask);
}

// Each result reads as its type says: an address in hex, a text buffer as
// its text, a status by name, a count as a number.
TEST_F(PhoneCore, CallTraceShowsResultsByTheirTypes) {
  auto& p = start("phone_probe");
  phone().log().set_tracing(true);
  call(p, "probe_text");
  call(p, "probe_wide");
  call(p, "probe_queue");
  phone().settle();
  auto result_of = [&](const char* service) {
    auto calls = phone().log().calls_of(service);
    return calls.empty() ? std::string("(not called)") : calls.front().result;
  };
  struct Case {
    const char* service;
    testing::Matcher<std::string> result;
  };
  const Case cases[] = {
      {"TextAppend", Eq("\"abcdef\"")},                  // the text the buffer holds now
      {"TextFind", Eq("\"remixsid=12;\"")},               // where the needle was found
      {"TextLength", Eq("6")},                            // a count
      {"WideAlloc", MatchesRegex("0x[0-9a-f]{8}")},       // an address
      {"SendMessage", Eq("ok")},                          // a status
      {"RunInWorker", Eq("ok")},
  };
  for (const auto& c : cases) EXPECT_THAT(result_of(c.service), c.result) << c.service;
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

TEST_F(PhoneCore, AProgramLeftInUserModeIsReportedAndStillCalled) {
  auto& p = start("phone_probe");
  // User mode has a stack pointer of its own: the return is seen, with the
  // stack pointer that changed.
  EXPECT_FALSE(phone().call_symbol(p, "probe_user_mode", {}));
  ASSERT_EQ(fault_texts().size(), 1u);
  EXPECT_THAT(fault_texts()[0], testing::HasSubstr("returned with a different stack pointer"));
  // In user mode the later calls still come back, with exact counts.
  phone().dispatcher().set_counting(true);
  phone().dispatcher().reset_counts();
  EXPECT_EQ(call(p, "probe_loop", {10}), 10);
  EXPECT_EQ(phone().dispatcher().counts(p.id).instructions, 22u);
  call(p, "probe_arm_timer", {5});
  phone().dispatcher().set_counting(false);
  EXPECT_EQ(fault_texts().size(), 1u) << testing::PrintToString(fault_texts());
}

TEST_F(PhoneCore, CountsGuestInstructionsAndServiceCallsPerProgram) {
  auto& p = start("phone_probe");
  call(p, "probe_loop", {1000});  // translated before counting starts
  phone().dispatcher().set_counting(true);
  phone().dispatcher().reset_counts();
  call(p, "probe_loop", {1000});
  EXPECT_EQ(phone().dispatcher().counts(p.id).instructions, 2002u);
  EXPECT_EQ(phone().dispatcher().counts(p.id).service_calls, 0u);
  phone().dispatcher().reset_counts();
  call(p, "probe_arm_timer", {5});
  EXPECT_EQ(phone().dispatcher().counts(p.id).service_calls, 1u);
  phone().dispatcher().set_counting(false);
  phone().dispatcher().reset_counts();
  call(p, "probe_loop", {1000});
  EXPECT_EQ(phone().dispatcher().counts(p.id).instructions, 0u);
}

}  // namespace
}  // namespace qmtest
