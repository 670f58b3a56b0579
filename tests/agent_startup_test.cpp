// The agent's start: the settings editor when credentials are missing, the
// daemon otherwise; the reload when the editor saves; the text comparison
// that matches the saved file's path.
#include <gmock/gmock.h>

#include "phone/apps/settings_editor.h"
#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AgentStartup : public AgentTest {};

// The three cases run one after another on the same phone, each loading the agent afresh over a
// rewritten settings file. Either field being empty is enough: the editor opens on that file, and
// the program must be gone with no machine and no heap block left.
TEST_F(AgentStartup, MissingCredentialsOpenTheEditorAndUnloadWithoutADaemon) {
  struct Case {
    const char* name;
    std::string email, pass;
  };
  for (const Case& c : {Case{"no e-mail", "", kPassword}, Case{"no password", kEmail, ""}, Case{"neither", "", ""}}) {
    SCOPED_TRACE(c.name);
    auto block = settings_with({});
    // Raw bytes, because the editor refuses an e-mail shorter than three characters and so could
    // not produce the empty one needed here.
    put_field(block, kEmailValue, kTextWidth, c.email);
    put_field(block, kPassValue, kTextWidth, c.pass);
    write_bytes(kDrive4Settings, block);
    auto& p = start_agent();
    phone().settle();
    // The log keeps the openings of the earlier cases as well, so the last entry is the one that
    // belongs to this case.
    EXPECT_EQ(events_of("editor").back(), "settings editor opened 4:\\ZBin\\etc\\Quillmora.bcfg");
    EXPECT_EQ(phone().settings_editor().open_path(), kDrive4Settings);
    EXPECT_FALSE(p.live);
    EXPECT_TRUE(phone().machines().of_owner(p.id).empty());
    EXPECT_EQ(phone().heap().live_blocks(p.id), 0u);
  }
  // Checked once after the loop, as the log covers all three runs: none of them may have shown a
  // message or sent a request.
  EXPECT_TRUE(events_of("message").empty());
  EXPECT_TRUE(events_of("request").empty());
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(AgentStartup, WithCredentialsTheDaemonRunsUnderItsTitle) {
  write_settings(account_settings());
  peer();
  start_agent();
  ASSERT_NE(daemon(), nullptr);
  EXPECT_EQ(daemon()->name, "Quillmora toolbar v1.0");
  // Before the first feed answer both records read zero.
  EXPECT_EQ(feed_info(), qmservice::Counters{});
  EXPECT_EQ(old_feed(), qmservice::Counters{});
  // Mode 1 is the state before login; the fixture's logged_in() waits for mode 2 and a session
  // cookie.
  EXPECT_EQ(int_global("mode"), 1);
  EXPECT_TRUE(events_of("editor").empty());
}

TEST_F(AgentStartup, SavingTheSettingsShowsTheNoticeAndReloads) {
  write_settings(account_settings());
  // Both drives hold a valid file, so the later save on drive 0 can show that the agent reacts to
  // the path it loaded and not to just any settings file.
  write_settings(account_settings(), kDrive0Settings);
  peer();
  start_agent();
  ASSERT_TRUE(run_until_logged_in());

  // The same file under another spelling of its path is a match.
  auto saved = phone().settings_editor().edit_and_save("4:\\zbin\\ETC\\quillmora.BCFG",
                                                        {{cfg::kTimeout, "7"}, {cfg::kMessageOnError, "0"}});
  ASSERT_TRUE(saved) << saved.error();
  phone().settle();
  EXPECT_THAT(events_of("message"), ElementsAre("Quillmora toolbar - настройки обновлены!"));
  // Read from the running agent's memory, so this proves the reload and not merely the write to
  // the drive.
  EXPECT_EQ(int_global("TIMEOUT"), 7);
  EXPECT_EQ(int_global("MESSAGE_ON_ERROR"), 0);

  // The drive 0 file was never loaded: saving it changes nothing.
  saved = phone().settings_editor().edit_and_save(kDrive0Settings, {{cfg::kTimeout, "9"}});
  ASSERT_TRUE(saved) << saved.error();
  phone().settle();
  EXPECT_EQ(events_of("message").size(), 1u);
  EXPECT_EQ(int_global("TIMEOUT"), 7);

  // A wrongly sized file saved by someone else is rewritten from the block
  // as it stands, after the notice.
  write_bytes(kDrive4Settings, std::vector<std::uint8_t>(100, 1));
  // The bytes were written without the editor, so the test posts the saved message itself, with
  // the path as a guest string.
  phone().post_message(kMsgConfigSaved, 0, guest_text(kDrive4Settings));
  phone().settle();
  EXPECT_EQ(events_of("message").size(), 2u);
  // The expected block names the time-out twice: account_settings() puts "1" first and appends the
  // extras, and settings_with() applies edits in order, so the later "7" wins.
  EXPECT_EQ(read_bytes(kDrive4Settings), settings_with(account_settings({{cfg::kTimeout, "7"},
                                                                          {cfg::kMessageOnError, "0"}})));
  // A message without a path matches nothing.
  phone().post_message(kMsgConfigSaved, 0, 0);
  phone().settle();
  EXPECT_EQ(events_of("message").size(), 2u);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(AgentStartup, EditorEnforcesLimitsAndNeedsAnOpenFile) {
  auto& editor = phone().settings_editor();
  // No file is open yet, so both the edit and the save must be refused.
  EXPECT_FALSE(editor.set(cfg::kTimeout, "5"));
  EXPECT_FALSE(editor.save());
  write_settings(account_settings());
  ASSERT_TRUE(editor.open(kDrive4Settings));
  struct Case {
    std::string path, value;
    bool ok;
  };
  // Values sit on either side of a limit: 100 passes and 101 fails; 127 letters fit the 128-byte
  // text field with its terminator, 128 do not. The last label does not exist.
  for (const Case& c : {Case{cfg::kTimeout, "100", true}, Case{cfg::kTimeout, "101", false},
                        Case{cfg::kTimeout, "0", false}, Case{cfg::kEmail, "ab", false},
                        Case{cfg::kEmail, std::string(128, 'a'), false}, Case{cfg::kEmail, std::string(127, 'a'), true},
                        Case{cfg::kReconnect, "45", true}, Case{"Оповещения/Вибрация", "2", false},
                        Case{"Оповещения/Продолжительность вибраций(сек.)", "3", true},
                        Case{"Нет такого", "1", false}}) {
    SCOPED_TRACE(c.path + " = " + c.value.substr(0, 10));
    auto r = editor.set(c.path, c.value);
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  ASSERT_TRUE(editor.save());
  auto bytes = read_bytes(kDrive4Settings);
  ASSERT_EQ(bytes.size(), kBlockSize);
  // A value follows its 44-byte record header, and its low byte is enough for numbers this small.
  // Finding 100 here also shows that the refused 101 and 0 left the accepted value alone.
  EXPECT_EQ(bytes[0x204 + 44], 100);
  EXPECT_EQ(bytes[0x828], 45);
  EXPECT_EQ(bytes[0x330 + 44], 3);
  // A broken file does not open.
  write_bytes(kDrive0Settings, std::vector<std::uint8_t>(50, 0xFF));
  EXPECT_FALSE(editor.open(kDrive0Settings));
}

TEST_F(AgentStartup, StrcmpNocaseFoldsOnlyAsciiLowerCase) {
  phone().data_connection().set_available(false);
  write_settings(account_settings());
  auto& p = start_agent();
  struct Case {
    std::string a, b;
    int want;
  };
  const std::string ya_small = phone::utf8_to_cp1251("я"), ya_capital = phone::utf8_to_cp1251("Я");
  for (const Case& c : {Case{"abc", "ABC", 0}, Case{"abc", "ABD", -1}, Case{"ab", "a", 0x42}, Case{"a", "ab", -0x42},
                        Case{"", "", 0}, Case{"4:\\ZBin", "4:\\zbin", 0}, Case{"{", "[", 0x7B - 0x5B},
                        Case{ya_small, ya_capital, 0xFF - 0xDF}}) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(call(p, "strcmp_nocase", {guest_text(c.a), guest_text(c.b)}), c.want);
  }
}

}  // namespace
}  // namespace qmtest
