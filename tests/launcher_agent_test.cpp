// The launcher with the agent running: each run opens the agent's menu and
// then leaves nothing of itself behind.
#include <gmock/gmock.h>

#include <cstdio>

#include "phone/apps/ipc_receiver.h"
#include "phone/devices/gui/gui.h"
#include "tests/agent_fixture.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

class LauncherWithAgent : public AgentTest {
 protected:
  void start_logged_in_agent() {
    ASSERT_TRUE(start_polling({.wait_for_login = true}));
  }
  std::size_t agent_windows() {
    auto desc = agent().address_of("MAINCSM");
    std::size_t n = 0;
    for (phone::Machine* m : phone().machines().of_owner(agent().id))
      if (desc && m->desc == *desc) ++n;
    return n;
  }
  std::size_t windows_of(const phone::Program& p) {
    std::size_t n = 0;
    for (const auto& w : phone().gui().windows())
      if (w.owner == p.id) ++n;
    return n;
  }
};

TEST_F(LauncherWithAgent, EachRunOpensAMenuHostAndUnloads) {
  start_logged_in_agent();
  auto& first = start("qmopen");
  phone().settle();
  EXPECT_EQ(agent_windows(), 1u);
  EXPECT_EQ(int_global("global_gui_mode"), 2);
  std::size_t after_one = windows_of(agent());
  EXPECT_GE(after_one, 1u);
  EXPECT_FALSE(first.live);

  auto& second = start("qmopen");
  phone().settle();
  EXPECT_EQ(agent_windows(), 2u);
  EXPECT_EQ(windows_of(agent()), 2 * after_one);
  EXPECT_FALSE(second.live);
  EXPECT_EQ(windows_of(first) + windows_of(second), 0u);
  EXPECT_THAT(fault_texts(), IsEmpty());
  // Time goes on without a call into either released image.
  phone().run_for(2 * kTicksPerMinute);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(LauncherWithAgent, AStaleRecordOfAReleasedLauncherFaultsAndTheAgentGoesOn) {
  start_logged_in_agent();
  auto& launcher = start("qmopen");
  std::uint32_t record = sym(launcher, "tmr_gipc2");
  phone().settle();
  ASSERT_FALSE(launcher.live);
  ASSERT_THAT(fault_texts(), IsEmpty());

  // Someone hands the agent the launcher's record after its release.
  phone().post_message(kMsgIpc, 1, record);
  phone().settle();
  char where[16];
  std::snprintf(where, sizeof where, "%08x", record);
  EXPECT_THAT(fault_texts(), Contains(AllOf(HasSubstr("qmagent"), HasSubstr(where))));
  EXPECT_EQ(agent_windows(), 1u);
  // The agent still answers.
  phone().ipc_receiver().clear_replies();
  phone().ipc_receiver().send_request(13);
  phone().settle();
  ASSERT_EQ(phone().ipc_receiver().replies().size(), 1u);
  EXPECT_EQ(phone().ipc_receiver().replies()[0].text, kEmail);
}

}  // namespace
}  // namespace qmtest
