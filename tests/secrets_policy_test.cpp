// The one secret policy: a field named by configuration hides its value
// wherever the name stands before it, even cut off; a learnt value is
// hidden wherever it stands; nothing else changes.
#include <gmock/gmock.h>

#include "phone/firmware/event_log.h"
#include "phone/lib/secrets/redactor.h"
#include "phone/lib/text/cp1251.h"

namespace {

using phone::secrets::FieldKind;
using phone::secrets::Redactor;
using ::testing::UnorderedElementsAre;

struct RedactCase {
  const char* name;
  std::string text;
  std::string shown;
};

class Redacting : public ::testing::TestWithParam<RedactCase> {
 protected:
  Redacting() {
    for (const char* f : {"remixsid", "remixmid"}) policy_.add_field(f, FieldKind::kCookie);
    policy_.add_field("pass", FieldKind::kQuery);
    policy_.add_value("Learnt-Secret-42");
    policy_.add_value(phone::utf8_to_cp1251("Пароль-тайна"));
    policy_.add_value("ab");  // too short to hide by value
  }
  Redactor policy_;
};

TEST_P(Redacting, ShowsEachSecretAsThreeStars) { EXPECT_EQ(policy_.redact(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Redacting,
    ::testing::Values(
        RedactCase{"cookie_line", "Cookie: remixchk=C; remixmid=42; remixemail=a@b; remixsid=XYZ",
                   "Cookie: remixchk=C; remixmid=***; remixemail=a@b; remixsid=***"},
        RedactCase{"set_cookie_with_attributes", "Set-Cookie: remixsid=0123456789abcdef; path=/\r\n",
                   "Set-Cookie: remixsid=***; path=/\r\n"},
        // A text cut in the middle of a value (a buffer not yet complete,
        // a trace argument) hides what is there of it.
        RedactCase{"value_cut_off_at_the_end", "HTTP/1.0 200 OK\r\nSet-Cookie: remixsid=01234567", 
                   "HTTP/1.0 200 OK\r\nSet-Cookie: remixsid=***"},
        // A cookie value runs to ';', CR or LF, as the agent takes it.
        RedactCase{"cookie_value_with_a_blank", "Set-Cookie: remixsid=left right; path=/\r\n",
                   "Set-Cookie: remixsid=***; path=/\r\n"},
        RedactCase{"cookie_value_with_a_tab", "Set-Cookie: remixsid=left\tright\r\n", "Set-Cookie: remixsid=***\r\n"},
        RedactCase{"cookie_value_with_quotes", "Cookie: remixsid=\"le'ft\"; remixmid=1",
                   "Cookie: remixsid=***; remixmid=***"},
        RedactCase{"cookie_value_with_a_tag", "Set-Cookie: remixsid=<b>left</b>\nX: y", "Set-Cookie: remixsid=***\nX: y"},
        RedactCase{"cookie_value_with_an_amp", "Cookie: remixmid=left&right&more", "Cookie: remixmid=***"},
        RedactCase{"query_parameter", "GET /login.php?email=a%40b&pass=p%26q HTTP/1.0",
                   "GET /login.php?email=a%40b&pass=*** HTTP/1.0"},
        RedactCase{"query_parameter_in_a_tag", "<a href=\"/login?pass=s3cret\">in</a>", "<a href=\"/login?pass=***\">in</a>"},
        RedactCase{"query_parameter_before_a_fragment", "/login?pass=s3cret#top", "/login?pass=***#top"},
        RedactCase{"link_with_amp_entity", "http://m.x/login?pda=1&amp;pass=s3cret", "http://m.x/login?pda=1&amp;pass=***"},
        RedactCase{"names_inside_other_names", "bypass=1 passage=2 xremixsid=3 remixsid2=4",
                   "bypass=1 passage=2 xremixsid=3 remixsid2=4"},
        RedactCase{"empty_value_and_name_alone", "pass= remixsid; remixsid", "pass= remixsid; remixsid"},
        RedactCase{"already_masked", "pass=*** remixsid=***", "pass=*** remixsid=***"},
        RedactCase{"learnt_value_alone", "TextCopy(\"Learnt-Secret-42; path=/\")", "TextCopy(\"***; path=/\")"},
        RedactCase{"learnt_value_twice", "Learnt-Secret-42Learnt-Secret-42", "******"},
        RedactCase{"learnt_value_in_utf8", "typed Пароль-тайна!", "typed ***!"},
        RedactCase{"short_value_left_alone", "ab cab", "ab cab"},
        RedactCase{"ordinary_text", "request sent: GET /feed.php HTTP/1.0", "request sent: GET /feed.php HTTP/1.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecretPolicy, LearnsOnlyCompleteValuesOfItsFields) {
  Redactor policy;
  policy.add_field("remixsid", FieldKind::kCookie);
  policy.add_field("pass", FieldKind::kQuery);
  // Complete: ended by a delimiter of the field's kind.
  EXPECT_THAT(policy.complete_field_values("Set-Cookie: remixsid=a&b \"c\"; path=/\r\npass=q w\r\nremixsid=cut"),
              UnorderedElementsAre("a&b \"c\"", "q"));
  EXPECT_TRUE(policy.complete_field_values("remixsid=still-coming").empty());
  // Only a whole name before '=' counts, wherever the text starts.
  EXPECT_THAT(policy.complete_field_values("=0; bypass=1; xremixsid=2; pass=ok;"), UnorderedElementsAre("ok"));
  Redactor none;
  EXPECT_TRUE(none.complete_field_values("remixsid=a; pass=b&").empty());
}

// Every text that enters the log is redacted before it is cut: a secret
// past the trace's 60 characters, or one that the cut would split, never
// shows a prefix.
TEST(SecretPolicy, TheLogRedactsBeforeItCuts) {
  phone::EventLog log;
  log.add_secret_field("remixsid", FieldKind::kCookie);
  const std::string secret(99, 'S');
  log.add_secret(secret);
  const std::string head(50, '.');
  const std::string quoted = log.quote_text(head + secret + "; path=/");
  EXPECT_EQ(quoted.find("SSSSSSSS"), std::string::npos) << quoted;
  EXPECT_EQ(log.quote_text("remixsid=" + std::string(80, 'U')).find("UUUUUUUU"), std::string::npos);

  // A cookie's value is masked whole before it is quoted; the quotes and
  // what follows them stay.
  log.add_trace({0, 0, "qmagent", "TextFind", 1,
                 log.quote_text("Set-Cookie: remixsid=a \"b\" <c>&d; path=/") + ", " + log.quote_text("remixsid="), ""});
  EXPECT_EQ(log.trace().back().args, "\"Set-Cookie: remixsid=***; path=/\", \"remixsid=\"");

  std::vector<std::string> seen;
  int id = log.add_observer([&](const phone::Event& e) { seen.push_back(e.text); });
  log.add("request", "remixsid=" + std::string(12, 'V'));
  log.add_fault({0, "qmagent", "", 0, "", "bad " + secret});
  log.add_trace({0, 0, "qmagent", "StrCopy", 1, "\"" + secret + "\"", ""});
  log.remove_observer(id);
  log.add("request", "not seen");
  EXPECT_THAT(seen, ::testing::ElementsAre("remixsid=***", "fault in qmagent: bad ***"));
  EXPECT_EQ(log.trace().back().args, "\"***\"");
}

}  // namespace
