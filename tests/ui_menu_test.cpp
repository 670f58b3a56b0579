// The service menu: its lines with and without counters, the soft-key
// label, refresh, the login link in Cache\open.url and the closing keys.
#include "platform/keys.h"
#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using ::testing::IsEmpty;

// Opens the service menu by calling the agent's CreateWindow with 2 and checks what it shows and
// what its keys do. open_menu() settles the phone and returns the id of the top window, so a later
// comparison with top() tells whether the menu is still in front. Effects are read from the
// agent's globals, the request counts, the link file on drive 0 and the browser's opened links.
// The menu stands over a second agent window, and the keys differ in whether they close one or
// both.
std::string utf8(const std::u16string& s) { return phone::u16_to_utf8(s); }

class UiMenu : public UiTest {
 protected:
  void SetUp() override { boot(); }
  int open_menu() {
    call(agent(), "CreateWindow", {2});
    phone().settle();
    return top();
  }
  // Follows the 32-bit address stored 4 bytes into menu_sk2 to the text, which is in CP1251 and is
  // converted to compare with the UTF-8 literals here.
  std::string soft_key_label() {
    std::uint32_t text = phone().memory().read<std::uint32_t>(sym(agent(), "menu_sk2") + 4);
    return phone::cp1251_to_utf8(phone().memory().read_text(text));
  }
  std::string link_file() {
    auto bytes = phone().drives().read_file("0:\\ZBin\\Quillmora\\Cache\\open.url");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
  }
};

TEST_F(UiMenu, ItemLinesShowCountersOfOneOrMore) {
  qmservice::Counters c;
  // 3 and 12 appear in brackets after the title; 0 and -1 must leave the title bare.
  c.friends = 3;
  c.messages = 0;
  c.events = -1;
  c.groups = 12;
  write_feed("feed_info", c);
  auto menu = gui().menu_view(open_menu());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items.size(), 7u);
  const std::pair<std::string, std::string> want[7] = {
      {"Моя страница", "Перейти"},          {"Мои друзья (3)", "Заявки в друзья"},
      {"Мои сообщения", "Новые сообщения"}, {"Мои события", "Приглашения"},
      {"Мои фото", "Новые фото со мной"},   {"Мои видео", "Новые видео со мной"},
      {"Мои группы (12)", "Приглашения в группы"},
  };
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(utf8(menu->items[i].line1), want[i].first) << i;
    EXPECT_EQ(utf8(menu->items[i].line2), want[i].second) << i;
    EXPECT_EQ(menu->items[i].icon, i + 1) << i;
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiMenu, TheLeftSoftKeyFollowsTheCurrentItem) {
  open_menu();
  EXPECT_EQ(soft_key_label(), "Перейти");
  press(keys::kDown);
  EXPECT_EQ(gui().menu_view(top())->current, 1);
  EXPECT_EQ(soft_key_label(), "Обновить");
}

TEST_F(UiMenu, KeyOneRefreshesOnASectionAndTheMenuStays) {
  int menu = open_menu();
  press(1);  // on item 0: nothing
  EXPECT_THAT(calls("MenuHint"), IsEmpty());
  // Five steps down from item 0 reach item 5, the videos section.
  for (int i = 0; i < 5; ++i) press(keys::kDown);
  set_int_global("mode", 1);
  // Both addresses are summed, so a refresh counts whether it asks for the feed or logs in.
  std::size_t feeds = requests_to("/feed.php").size() + requests_to("/login.php").size();
  press(1);
  EXPECT_EQ(int_global("mode"), 2);
  EXPECT_EQ(calls("MenuHint").size(), 1u);
  EXPECT_EQ(top(), menu);
  phone().run_for(2000);
  EXPECT_GT(requests_to("/feed.php").size() + requests_to("/login.php").size(), feeds);
  EXPECT_EQ(top(), menu);
}

TEST_F(UiMenu, TheLoginLinkIsWrittenExactlyAndOpened) {
  const std::string mobile = std::string("http://") + QM_MOBILE_HOST;
  const std::string main_site = std::string("http://") + QM_MAIN_HOST;
  struct Case {
    int use_host, key;
    std::string email, pass, want;
  };
  // Each case pairs a host with another key. In the first, "p%&q w" becomes "p%25%26q%20w", while
  // the dot, hyphen, underscore and tilde of the address stay as they are.
  const Case cases[] = {
      {0, 26, "a.b-c_d~e@x.example", "p%&q w",
       mobile + "/login?pda=index&amp;acknowledge=0&email=a.b-c_d~e%40x.example&pass=p%25%26q%20w"},
      {1, 61, "me@x", "pw", main_site + "/login.php?email=me%40x&pass=pw"},  // shorter after longer
  };
  for (const auto& c : cases) {
    set_int_global("USE_HOST", c.use_host);
    set_text("email", c.email);
    set_text("pass", c.pass);
    int menu = open_menu();
    press(c.key);
    EXPECT_EQ(link_file(), c.want);
    ASSERT_FALSE(phone().browser().opened().empty());
    EXPECT_EQ(phone().browser().opened().back().link, c.want);
    // The menu closes; the agent window stays.
    EXPECT_NE(top(), menu);
    EXPECT_EQ(open_agent_windows(), 1);
    // Closes the window left below, so the next case starts with none.
    press(12);
  }
}

TEST_F(UiMenu, LongestCredentialsGiveAWholeLink) {
  set_int_global("USE_HOST", 0);
  // Each of the 127 characters grows to three when encoded, so the two values take 762 characters
  // of the link.
  set_text("email", std::string(127, '@'));
  set_text("pass", std::string(127, '&'));
  open_menu();
  press(26);
  std::string encoded_email, encoded_pass;
  for (int i = 0; i < 127; ++i) {
    encoded_email += "%40";
    encoded_pass += "%26";
  }
  EXPECT_EQ(link_file(), std::string("http://") + QM_MOBILE_HOST + "/login?pda=index&amp;acknowledge=0&email=" +
                             encoded_email + "&pass=" + encoded_pass);
}

TEST_F(UiMenu, KeysFourAndTwelveCloseTheMenuAndTheWindowBelow) {
  for (int key : {4, 12}) {
    open_menu();
    ASSERT_EQ(open_agent_windows(), 2);
    press(key);
    EXPECT_EQ(open_agent_windows(), 0) << key;
    EXPECT_EQ(phone().machines().of_owner(agent().id).size(), 1u) << key;
  }
}

TEST_F(UiMenu, KeyTwentySixOnASectionOnlyClosesTheMenu) {
  open_menu();
  // Leaves item 0, where key 26 would open the login link.
  press(keys::kDown);
  press(26);
  EXPECT_EQ(open_agent_windows(), 1);
  EXPECT_TRUE(phone().browser().opened().empty());
}

}  // namespace
}  // namespace qmtest
