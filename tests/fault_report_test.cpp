// A program's fault as a builder reads it: the function and offset from the
// image's symbols, the service calls in progress (outermost first), and for
// a bad access its kind and address; in the text and as the JSON log's fields.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "tests/phone_fixture.h"
#include "tools/qmphone/json_log.h"

namespace qmtest {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class FaultReport : public PhoneTest {};

TEST_F(FaultReport, NamesTheFunctionTheCallsInProgressAndTheAccess) {
  auto& p = start("gdb_bad_pointer");  // main's own fault is the first
  struct Case {
    const char* fn;
    const char* function;  // where the fault is, before the offset
    std::vector<std::string> calls;
    const char* access;
    std::uint32_t address;
  };
  const Case cases[] = {
      {"main", "store_through", {}, "write", 0x10},
      {"read_through", "read_through", {}, "read", 0x10},
      {"jump_through", "", {}, "fetch", 0x10},
      {"fault_in_nested_create", "read_through", {"CreateStateMachine", "CreateStateMachine"}, "read", 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    const bool at_start = std::string(c.fn) == "main";
    const std::size_t before = at_start ? 0 : phone().log().faults().size();
    if (!at_start) phone().call_symbol(p, c.fn, {});
    ASSERT_GT(phone().log().faults().size(), before);
    const phone::Fault& f = phone().log().faults()[before];
    EXPECT_EQ(f.program, "gdb_bad_pointer");
    if (*c.function) {
      EXPECT_THAT(f.location, StartsWith(c.function));
    }
    EXPECT_EQ(f.calls, c.calls);
    EXPECT_EQ(f.access, c.access);
    EXPECT_EQ(f.address, c.address);
    const std::string text = phone::format_fault(f);
    if (c.calls.size() > 1) {
      EXPECT_THAT(text, HasSubstr("during CreateStateMachine > CreateStateMachine"));
    }

    // The log line carries the same as fields.
    auto j = nlohmann::json::parse(qmphone::json_line(f, text));
    EXPECT_EQ(j["kind"], "fault");
    EXPECT_EQ(j["text"], text);
    EXPECT_EQ(j["function"], f.location);
    EXPECT_EQ(j["pc"], f.pc);
    EXPECT_EQ(j["calls"], nlohmann::json(c.calls));
    EXPECT_EQ(j["access"], c.access);
    EXPECT_EQ(j["address"], c.address);
  }
}

TEST_F(FaultReport, AFaultThatIsNoAccessHasNoAccessFields) {
  auto& p = start("phone_probe");
  EXPECT_EQ(call(p, "probe_unknown_service"), 0);
  ASSERT_FALSE(phone().log().faults().empty());
  const phone::Fault& f = phone().log().faults().back();
  EXPECT_THAT(f.access, IsEmpty());
  auto j = nlohmann::json::parse(qmphone::json_line(f, phone::format_fault(f)));
  EXPECT_FALSE(j.contains("access"));
  EXPECT_FALSE(j.contains("address"));
  EXPECT_THAT(j["calls"], IsEmpty()) << j.dump();
}

TEST(FaultText, NamesAnInstructionOnlyWhereThereIsOne) {
  struct Case {
    std::uint32_t pc;
    const char* access;
    const char* text;
  };
  const Case cases[] = {
      {0x00401000, "", "fault in p at 0x00401000: x"},
      {0, "", "fault in p: x"},  // found by the phone, at unload say
      {0, "read", "fault in p: x"},
      {0, "fetch", "fault in p at 0x00000000: x"},  // a jump to address 0
  };
  for (const auto& c : cases) {
    phone::Fault f{};
    f.program = "p";
    f.pc = c.pc;
    f.access = c.access;
    f.what = "x";
    EXPECT_EQ(phone::format_fault(f), c.text);
  }
}

}  // namespace
}  // namespace qmtest
