// No secret reaches any output, in the clear or in part: the event log and
// its observers, the call trace, the faults, the runner's timeline and JSON
// lines, bcfg's listing and the settings editor's log. The service puts its
// cookies after 12 KiB of headers, with values longer than the trace's
// 60 characters, and with bytes in them that end other texts: a blank, a
// tab, quotes, '<', '>', '&'.
#include <gmock/gmock.h>

#include <sstream>

#include "phone/apps/settings_editor.h"
#include "tests/agent_fixture.h"
#include "tests/long_cookie_service.h"
#include "tests/secret_leaks.h"
#include "tools/bcfg/show_tree.h"
#include "tools/qmphone/event_sink.h"
#include "tools/qmphone/json_log.h"

namespace qmtest {

namespace {

using ::testing::IsEmpty;

struct Spread {
  const char* name;
  const char* bytes;  // in every cookie value
  bool taken = true;  // the agent keeps no cookie with a control byte in it
};

class SecretOutputs : public AgentTest, public ::testing::WithParamInterface<Spread> {
 protected:
  SecretOutputs() : service_(GetParam().bytes) {
    EXPECT_TRUE(phone().data_connection().route_service("127.0.0.1", service_.port()));
  }

  LongCookieService service_;
};

INSTANTIATE_TEST_SUITE_P(CookieValues, SecretOutputs,
                         ::testing::Values(Spread{"letters_and_digits", ""}, Spread{"blank", " "},
                                           Spread{"tab", "\t", false}, Spread{"double_quote", "\""},
                                           Spread{"single_quote", "'"}, Spread{"less_than", "<"},
                                           Spread{"greater_than", ">"}, Spread{"ampersand", "&"},
                                           Spread{"all_but_the_tab", " \"'<>&"},
                                           Spread{"all_of_them", " \t\"'<>&", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SecretOutputs, NoPieceOfASecretReachesAnySink) {
  ASSERT_TRUE(service_.ok());
  const std::string new_password = "Second-Password-77";
  std::vector<std::string> secrets = service_.cookie_values();
  secrets.push_back(kPassword);
  secrets.push_back(new_password);

  // Every sink, from the first service call on.
  std::string observed;
  phone().log().add_observer([&](const phone::Event& e) { observed += e.kind + " " + e.text + "\n"; });
  std::ostringstream timeline;
  const auto json_file = fresh_root("json") / "log.jsonl";
  std::filesystem::create_directories(json_file.parent_path());
  struct RemovedAtEnd {
    std::filesystem::path folder;
    ~RemovedAtEnd() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } json_folder{json_file.parent_path()};
  auto sink = std::make_unique<qmphone::EventSink>(phone().log(), timeline, /*trace=*/true,
                                                   std::make_unique<qmphone::JsonLog>(json_file));

  write_settings(account_settings());
  start_agent();
  if (GetParam().taken) {
    ASSERT_TRUE(run_until_logged_in());
    ASSERT_TRUE(run_polls(2));
    EXPECT_EQ(cookies().remixsid, service_.cookie_values()[3]) << "the agent took the cookie past 12 KiB";
    EXPECT_GE(service_.feeds(), 2);
  } else {
    // The login answer comes, and its cookies stay out.
    phone().run_for(2 * kTicksPerMinute);
    EXPECT_GE(service_.logins(), 1);
    EXPECT_EQ(cookies().remixsid, "");
  }

  // The editor saves a new password; its log tells of it without the value.
  ASSERT_TRUE(phone().settings_editor().edit_and_save(kDrive4Settings, {{cfg::kPass, new_password}}));
  phone().settle();
  sink->flush();
  sink.reset();

  std::ostringstream listing;
  auto file = phone::bcfg::SettingsFile::parse(read_bytes(kDrive4Settings));
  ASSERT_TRUE(file) << file.error();
  bcfg_cli::print_tree(*file, listing);
  ASSERT_NE(listing.str().find("Пароль = ***"), std::string::npos) << listing.str();

  std::string faults;
  for (const auto& f : phone().log().faults()) faults += phone::format_fault(f) + "\n";
  std::ifstream in(json_file, std::ios::binary);
  const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  ASSERT_NE(timeline.str().find("call"), std::string::npos) << "the trace went to the timeline";
  ASSERT_NE(observed.find("settings editor saved"), std::string::npos);
  for (const auto& [name, output] : std::vector<std::pair<std::string, std::string>>{
           {"observers", observed}, {"timeline and trace", timeline.str()}, {"json lines", json},
           {"faults", faults}, {"bcfg show", listing.str()}})
    EXPECT_THAT(leaks(secrets, output), IsEmpty()) << name;
}

}  // namespace
}  // namespace qmtest
