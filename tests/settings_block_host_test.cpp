// The settings block as the host tools build it (bcfg new, the runner's
// first settings file) is the block the agent's image starts with.
#include "programs/qmagent/settings/config_data.h"
#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

class HostSettingsBlock : public AgentTest {};

TEST_F(HostSettingsBlock, IsTheBlockOfTheAgentsImage) {
  const auto host = config_default_bytes();
  ASSERT_EQ(default_settings().size(), host.size());
  EXPECT_TRUE(std::equal(host.begin(), host.end(), default_settings().begin()));
}

}  // namespace
}  // namespace qmtest
