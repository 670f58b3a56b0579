// The phone's browser: ExecuteFile on a .url file loads the link it holds;
// the log never shows the password.
#include <gmock/gmock.h>

#include "phone/apps/browser.h"
#include "phone/apps/link_text.h"
#include "tests/media_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace qmtest {
namespace {

// ---- reading and masking links

struct LinkCase {
  const char* name;
  std::string content;
  // Empty when the content holds no link. The optional is compared whole, so a case that expects
  // nullopt fails on an empty string too.
  std::optional<std::string> link;
};

class LinkFromFile : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkFromFile, TakesTheLinkOfEitherForm) { EXPECT_EQ(phone::link_from_file(GetParam().content), GetParam().link); }

// A bare link may end in line ends, which are dropped, but two lines without a URL key give no
// link rather than the first line. The key matches in either case. The names also become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFromFile,
    ::testing::Values(LinkCase{"bare", "http://a.example/x?y=1", "http://a.example/x?y=1"},
                      LinkCase{"bare_with_line_end", "http://a.example/\r\n", "http://a.example/"},
                      LinkCase{"shortcut", "[InternetShortcut]\r\nURL=http://b.example/\r\nIconIndex=0\r\n",
                               "http://b.example/"},
                      LinkCase{"shortcut_lower_case_key", "[InternetShortcut]\nurl=http://c.example/", "http://c.example/"},
                      LinkCase{"empty", "", std::nullopt},
                      LinkCase{"only_line_ends", "\r\n\r\n", std::nullopt},
                      LinkCase{"shortcut_without_url", "[InternetShortcut]\r\nIconIndex=0\r\n", std::nullopt},
                      LinkCase{"two_lines_without_key", "http://a.example/\nhttp://b.example/", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The phone hides the parameters it is told are secret; these tests name one.
const std::vector<std::string> kPassOnly = {"pass"};
std::string mask_pass(std::string_view link) { return phone::mask_parameters(link, kPassOnly); }
std::vector<std::string> pass_values(std::string_view link) { return phone::parameter_values(link, kPassOnly); }

TEST(LinkPassword, OnlyTheValueOfPassParametersIsMasked) {
  // Everything but the value stays byte for byte, the undecoded &amp; included.
  EXPECT_EQ(mask_pass("http://m.example/login?pda=index&amp;acknowledge=0&email=a@b.c&pass=s3cret"),
            "http://m.example/login?pda=index&amp;acknowledge=0&email=a@b.c&pass=***");
  // The value runs to the next plain &. An encoded %26 belongs to it, so p%26q is masked whole and
  // email=e stays.
  EXPECT_EQ(mask_pass("http://x.example/login.php?pass=p%26q&email=e"), "http://x.example/login.php?pass=***&email=e");
  // Not a parameter named pass: left alone.
  EXPECT_EQ(mask_pass("http://x.example/?bypass=1&passage=2"), "http://x.example/?bypass=1&passage=2");
  // With no ? before it, pass=1 is part of the path and not a parameter.
  EXPECT_EQ(mask_pass("http://x.example/pass=1"), "http://x.example/pass=1");
  // Each value comes back twice, as written and decoded: %26 becomes &, while %zz is no valid
  // escape and stays as it is.
  EXPECT_EQ(pass_values("http://x.example/?email=e&pass=p%26q%zz"),
            (std::vector<std::string>{"p%26q%zz", "p&q%zz"}));
}

// ---- the browser, reached by a program's ExecuteFile

class BrowserLink : public MediaProbeTest {
 protected:
  // The secret field must be registered before a link is opened, as the masking the tests expect
  // depends on it.
  BrowserLink() { phone().log().add_secret_field("pass", phone::secrets::FieldKind::kQuery); }
  phone::Browser& browser() { return phone().browser(); }
  // Gives the program's own result: 1 when the link was opened, 0 when it was refused.
  std::int32_t open(const std::string& path) { return call(probe_, "probe_open_url", {guest_text(path)}); }
  // Returns void because ASSERT_TRUE needs it; a failure there leaves this helper, not the calling
  // test.
  void put_link(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(phone().drives().write_file(path, bytes));
  }
};

TEST_F(BrowserLink, OpensTheLinkAndHidesThePassword) {
  const std::string link = "http://m.example/login?pda=index&amp;acknowledge=0&email=me%40x.example&pass=Pa%25ss%26w0rd";
  put_link("4:\\ZBin\\Quillmora\\Cache\\open.url", link);
  // The file was written as open.url, so the lookup has to ignore case; the record below keeps the
  // caller's spelling.
  EXPECT_EQ(open("4:\\ZBin\\Quillmora\\Cache\\OPEN.URL"), 1);

  ASSERT_EQ(browser().opened().size(), 1u);
  const auto& o = browser().opened()[0];
  // The record keeps the real link, password included; only the shown form and the log are masked.
  EXPECT_EQ(o.link, link);
  EXPECT_EQ(o.file, "4:\\ZBin\\Quillmora\\Cache\\OPEN.URL");
  EXPECT_EQ(o.shown, "http://m.example/login?pda=index&amp;acknowledge=0&email=me%40x.example&pass=***");
  EXPECT_THAT(events("browser"), ElementsAre("the browser opened " + o.shown));
  // The password, as written and as meant, is hidden from every later log line.
  phone().log().add("note", "typed Pa%ss&w0rd and Pa%25ss%26w0rd");
  // Pa%25ss%26w0rd decodes to Pa%ss&w0rd, so both spellings have to be replaced.
  EXPECT_THAT(events("note"), ElementsAre("typed *** and ***"));
}

TEST_F(BrowserLink, AShorterLinkAfterALongerOneIsTakenWhole) {
  put_link("0:\\open.url", "http://a.example/a-rather-long-link?pass=longer");
  EXPECT_EQ(open("0:\\open.url"), 1);
  // This link has 25 bytes and the first 47, so a write or read that kept the old length would
  // leave 22 stale bytes at its end.
  put_link("0:\\open.url", "http://a.example/?pass=x1");
  EXPECT_EQ(open("0:\\open.url"), 1);
  ASSERT_EQ(browser().opened().size(), 2u);
  EXPECT_EQ(browser().opened()[1].link, "http://a.example/?pass=x1");
}

TEST_F(BrowserLink, FilesWithoutALinkAreNotOpened) {
  put_link("0:\\empty.url", "");
  // One byte over the limit, to test the size check at its edge.
  put_link("0:\\huge.url", std::string(phone::Browser::kMaxLinkFile + 1, 'a'));
  EXPECT_EQ(open("0:\\missing.url"), 0);
  EXPECT_EQ(open("0:\\empty.url"), 0);
  EXPECT_EQ(open("0:\\huge.url"), 0);
  EXPECT_THAT(browser().opened(), IsEmpty());
  // Each refusal logs one line with its own reason, in the order of the calls.
  EXPECT_THAT(events("browser"),
              ElementsAre("the browser could not open \"0:\\missing.url\": there is no such file",
                          "the browser could not open \"0:\\empty.url\": it holds no link",
                          "the browser could not open \"0:\\huge.url\": it is too large for a link file"));
  // A refused file is an answer to the program and not counted as a fault of its own.
  EXPECT_TRUE(fault_texts().empty());
}

}  // namespace
}  // namespace qmtest
