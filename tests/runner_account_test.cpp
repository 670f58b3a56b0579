// Which account the runner puts on the phone, and where: the demo account
// by default in every run, an --account wherever the agent will read it, a
// reused root's settings kept, and "none" for a new phone. Each case checks
// what the opening lines say and whom the agent then logs in as.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "phone/lib/bcfg/settings_file.h"
#include "programs/qmagent/settings/config_data.h"
#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunnerProcess;

// Each test drives the runner as a process through the same steps: clear the root folder, plant
// settings files on drive 4 or 0 where the case wants them, run for ten seconds of the phone's
// time, and judge the exit status, the opening lines and the timeline after them. The same bytes
// from settings_for are planted before a run and compared after it, which shows whether the runner
// wrote to the file. The clearing has to come before the planting, because the cases of a test
// share one root.
constexpr const char* kLoginOf = "request sent: GET /login.php?email=";

// Starts from the agent's own default settings and replaces two fields, so the result is a
// complete settings file that differs from the default in the account alone.
std::vector<std::uint8_t> settings_for(const std::string& email, const std::string& password) {
  auto file = phone::bcfg::SettingsFile::parse(config_default_bytes());
  EXPECT_TRUE(file);
  EXPECT_TRUE(file->set("Email", email));
  EXPECT_TRUE(file->set("Пароль", password));
  return {file->bytes().begin(), file->bytes().end()};
}

class RunnerAccount : public RunnerProcess {
 protected:
  // A drive is a folder named by its number under the root: 4:\ZBin\etc\Quillmora.bcfg is
  // root/4/ZBin/etc/Quillmora.bcfg.
  fs::path settings_path(int drive) const { return root() / std::to_string(drive) / "ZBin" / "etc" / "Quillmora.bcfg"; }
  fs::path root() const { return dir_ / "root"; }

  // Creates the folders on the way, so the root exists before the runner starts. The stream is a
  // temporary that closes at the end of its statement, so the bytes are written out before a run
  // can read them.
  void put_settings(int drive, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(settings_path(drive).parent_path());
    std::ofstream(settings_path(drive), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file gives nullopt, which equals no vector, so comparing the result with the planted
  // bytes also fails when the file has gone.
  std::optional<std::vector<std::uint8_t>> settings_on(int drive) const {
    if (!fs::exists(settings_path(drive))) return std::nullopt;
    std::ifstream in(settings_path(drive), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // The part of the timeline after the opening lines.
  static std::string after_opening(const std::string& out) {
    // The opening lines name the account too, so they are cut off before logins are counted.
    // Without the running line the result is empty, and a search for a login then fails.
    const auto at = out.find("qmphone: running");
    return at == std::string::npos ? std::string() : out.substr(at);
  }
};

TEST_F(RunnerAccount, AGivenAccountGoesWhereTheAgentReadsItInEveryLayout) {
  struct Case {
    const char* layout;
    bool on_drive4, on_drive0;
    const char* written;  // the opening line's end
  };
  // Only a file already on drive 4 counts as an existing one: with settings on drive 0 alone the
  // line still ends in "a new settings file". The newline in each text pins the line's end, so the
  // short form cannot match the long one.
  const Case cases[] = {
      {"drive 4 only", true, false, "written into 4:\\ZBin\\etc\\Quillmora.bcfg\n"},
      {"drive 0 only", false, true, "written into 4:\\ZBin\\etc\\Quillmora.bcfg, a new settings file\n"},
      {"both drives", true, true, "written into 4:\\ZBin\\etc\\Quillmora.bcfg\n"},
      {"neither drive", false, false, "written into 4:\\ZBin\\etc\\Quillmora.bcfg, a new settings file\n"},
  };
  // A different account from the one given below, so a login with the planted settings would not
  // pass for the right one.
  const auto old_settings = settings_for("old@example.org", "old-password");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    fs::remove_all(root());
    if (c.on_drive4) put_settings(4, old_settings);
    if (c.on_drive0) put_settings(0, old_settings);

    auto o = run({"--root", root().string(), "--account", "tester@example.org:s3cret-pw", "--for", "10s"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("qmphone: account tester@example.org (--account) " + std::string(c.written)),
              std::string::npos)
        << o.out;
    // Logged in with it, and polling; the agent never needed the editor.
    const auto timeline = after_opening(o.out);
    EXPECT_EQ(lines_with(timeline, kLoginOf).size(), 1u) << timeline;
    // The @ travels as %40, and the & that starts the next parameter closes the address, so a
    // longer address with the same beginning does not match.
    EXPECT_NE(timeline.find(std::string(kLoginOf) + "tester%40example.org&"), std::string::npos) << timeline;
    EXPECT_FALSE(lines_with(timeline, "GET /feed.php").empty()) << timeline;
    EXPECT_TRUE(lines_with(timeline, "settings editor opened").empty()) << timeline;
    // A drive-0 file the agent does not read is left as it was.
    if (c.on_drive0) {
      // Holds only if the file is still there and has the same bytes.
      EXPECT_EQ(settings_on(0), old_settings);
    }
    // Searches the whole output, opening lines included. Percent-encoding leaves letters, digits
    // and the hyphen alone, so the password would be found inside a printed request as well.
    EXPECT_EQ(o.out.find("s3cret-pw"), std::string::npos);
  }
}

TEST_F(RunnerAccount, TheDemoAccountByDefaultAReusedRootKeptNoneForANewPhone) {
  struct Case {
    const char* name;
    bool root_has_settings;  // tester@example.org's, on drive 4
    std::vector<std::string> options;
    bool script_starts_agent;
    const char* says;         // a part of the opening lines
    const char* logs_in_as;   // empty: no login, the editor opens
  };
  // The e-mails in the last column are already percent-encoded, as the request shows them. A
  // reused root logs in as tester both by default and with "none": neither replaces settings that
  // are there.
  const Case cases[] = {
      {"default", false, {}, false,
       "account demo@quillmora.example (the built-in peer's demo account) written into 4:\\ZBin\\etc\\Quillmora.bcfg",
       "demo%40quillmora.example"},
      {"default, the script starts the agent", false, {}, true,
       "account demo@quillmora.example (the built-in peer's demo account) written into", "demo%40quillmora.example"},
      {"none, the script starts the agent", false, {"--account", "none"}, true,
       "no account written (--account none): a new phone, with no settings file yet", ""},
      {"none, the runner starts the agent", false, {"--account", "none"}, false,
       "no account written (--account none): a new phone", ""},
      {"default, a reused root", true, {}, false,
       "settings kept as they were in 4:\\ZBin\\etc\\Quillmora.bcfg (account tester@example.org); "
       "--account EMAIL:PASSWORD replaces it",
       "tester%40example.org"},
      {"default, a reused root, the script starts the agent", true, {}, true, "settings kept as they were",
       "tester%40example.org"},
      {"none, a reused root", true, {"--account", "none"}, false,
       "no account written (--account none); the settings in 4:\\ZBin\\etc\\Quillmora.bcfg are as they were",
       "tester%40example.org"},
  };
  const auto tester = settings_for("tester@example.org", "s3cret-pw");
  // Written once for all cases, so it has to outlast the clearing of the root in each of them.
  const auto script = write("starts.script", "0s start qmagent\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    if (c.root_has_settings) put_settings(4, tester);
    std::vector<std::string> args{"--root", root().string(), "--for", "10s"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.script_starts_agent) args.insert(args.end(), {"--script", script.string()});

    auto o = run(args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    // The prefix ties the text to the start of the runner's message, so a match further into a
    // message does not count.
    EXPECT_NE(o.out.find("qmphone: " + std::string(c.says)), std::string::npos) << o.out;
    const auto timeline = after_opening(o.out);
    // An empty string's first character is the terminating zero, which selects the branch where
    // the editor must open and no login may be sent.
    if (*c.logs_in_as) {
      EXPECT_NE(timeline.find(std::string(kLoginOf) + c.logs_in_as + "&"), std::string::npos) << timeline;
      EXPECT_FALSE(lines_with(timeline, "GET /feed.php").empty()) << timeline;
    } else {
      EXPECT_TRUE(lines_with(timeline, kLoginOf).empty()) << timeline;
      EXPECT_NE(timeline.find("settings editor opened 4:\\ZBin\\etc\\Quillmora.bcfg"), std::string::npos) << timeline;
    }
    if (c.root_has_settings) {
      EXPECT_EQ(settings_on(4), tester);  // not overwritten
    }
    EXPECT_EQ(o.out.find("s3cret-pw"), std::string::npos);
  }
}

// The agent sends its account in Windows-1251; the built-in peer compares it
// so, whether it came from --account (in UTF-8) or from a reused root. An
// account Windows-1251 cannot hold is a usage error before any setup.
TEST_F(RunnerAccount, AnAccountWithCyrillicLogsInAndIsServed) {
  const struct {
    const char* name;
    std::string email, password;
    bool kept;  // in a reused root's settings, not given
  } cases[] = {
      {"a Cyrillic password", "tester@example.org", "пароль-тайна", false},
      {"a Cyrillic e-mail", "тестер@почта.рф", "s3cret-pw", false},
      {"a reused root that holds such an account", "тестер@почта.рф", "пароль-тайна", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    std::vector<std::string> args{"--root", root().string(), "--for", "10s"};
    if (c.kept) {
      // The account reaches the phone through the file alone here; with no --account, the runner
      // has to keep what it finds.
      put_settings(4, settings_for(c.email, c.password));
    } else {
      args.insert(args.end(), {"--account", c.email + ":" + c.password});
    }
    auto o = run(args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const auto timeline = after_opening(o.out);
    EXPECT_EQ(lines_with(timeline, kLoginOf).size(), 1u) << timeline;
    // One login line alone would not show that the peer accepted the account. The served feed
    // does, and the next check rules out a refusal.
    EXPECT_EQ(lines_with(timeline, "answer    200, 279 B: messages 0").size(), 1u) << "the feed is served\n" << timeline;
    EXPECT_TRUE(lines_with(timeline, "403").empty()) << timeline;
    EXPECT_EQ(o.out.find(c.password), std::string::npos);
  }

  // The first password mixes characters: 密 has no Windows-1251 form while тайна has one, and the
  // message must name the first character that fails. The second text stops right after the
  // character, which leaves the rest of that line open.
  const struct {
    std::string account;
    const char* says;
  } refused[] = {
      {"tester@example.org:密码-тайна", "qmphone: --account: the password would be refused: the character 密 "
                                       "(U+5BC6) has no Windows-1251 form (see qmphone --help)\n"},
      {"tester@例子.org:s3cret-pw", "qmphone: --account: the e-mail would be refused: the character 例"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.account);
    fs::remove_all(root());
    auto o = run({"--root", root().string(), "--account", r.account, "--for", "10s"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
    // The root was removed just before the run, so a folder found here could only have been made
    // by the runner.
    EXPECT_FALSE(fs::exists(root())) << "nothing is set up";
  }
}

}  // namespace
