// The password and the cookies never show in the clear: not in the call
// trace, not in the event log, even when the settings file was written
// without the phone's editor.
#include <gmock/gmock.h>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

class AgentSecrets : public AgentTest {};

TEST_F(AgentSecrets, NeitherTraceNorLogShowsThePasswordOrACookie) {
  write_settings(account_settings());
  peer();
  phone().log().set_tracing(true);  // from the very first service call
  start_agent();
  ASSERT_TRUE(run_polls(2));
  auto c = cookies();
  ASSERT_FALSE(c.remixsid.empty());
  std::vector<std::string> secrets = {kPassword, c.remixpass, c.remixsid};
  for (const auto& t : phone().log().trace()) {
    for (const auto& s : secrets) EXPECT_EQ(t.args.find(s), std::string::npos) << t.service << "(" << t.args << ")";
  }
  for (const auto& e : phone().log().events()) {
    for (const auto& s : secrets) EXPECT_EQ(e.text.find(s), std::string::npos) << e.kind << ": " << e.text;
  }
}

}  // namespace
}  // namespace qmtest
