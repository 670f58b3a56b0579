// The texts of the qmservice command line.
#include <gtest/gtest.h>

#include "tools/qmservice/option_texts.h"

namespace {

using qmservice::Counters;
using qmservice::Fault;

TEST(AccountOption, SplitsAtTheFirstColon) {
  const auto option = qmservice::parse_account_option("anna@mail.example:pa:ss");
  ASSERT_TRUE(option);
  EXPECT_EQ(option->email, "anna@mail.example");
  EXPECT_EQ(option->password, "pa:ss");
  // Nothing after the colon is an empty password and still parses. Without a colon, or without an
  // address before it, the text is refused.
  EXPECT_EQ(qmservice::parse_account_option("anna@mail.example:")->password, "");
  for (const char* bad : {"", "anna@mail.example", ":secret"}) {
    EXPECT_FALSE(qmservice::parse_account_option(bad)) << bad;
  }
}

TEST(CountersOption, ParsesKeysForOneOrEveryAccount) {
  // This address holds a colon itself, so the counters begin after the later one. A repeated key
  // keeps its last value, here 4 and not 3, and keys that are not named stay at their defaults.
  const auto one = qmservice::parse_counters_option("a:b@mail.example:messages=3,groups=-2,messages=4");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->email, "a:b@mail.example");
  EXPECT_EQ(one->counters, (Counters{.messages = 4, .groups = -2}));
  const auto every = qmservice::parse_counters_option("friends=1,events=2,photos=3,videos=4");
  ASSERT_TRUE(every);
  // An empty email marks counters meant for every account.
  EXPECT_EQ(every->email, "");
  EXPECT_EQ(every->counters, (Counters{.friends = 1, .events = 2, .photos = 3, .videos = 4}));
  // Refused are a missing list, address or value, a trailing comma or space, an unknown key, and a
  // number too large for a 32-bit int.
  for (const char* bad : {"", "a@b:", ":messages=1", "messages", "messages=", "messages=x", "messages=1,",
                          "mail=1", "messages=99999999999", "messages=1 "}) {
    EXPECT_FALSE(qmservice::parse_counters_option(bad)) << bad;
  }
}

TEST(FaultOption, NamesEveryFaultWithAnOptionalCount) {
  for (Fault fault : {Fault::None, Fault::Refuse, Fault::ResetMidAnswer, Fault::Stall, Fault::Dribble,
                      Fault::Oversize, Fault::ErrorPage, Fault::LoginWithoutCookies}) {
    const auto option = qmservice::parse_fault_option(qmservice::fault_name(fault));
    ASSERT_TRUE(option) << qmservice::fault_name(fault);
    EXPECT_EQ(option->fault, fault);
    // A text without a count gives -1. That value cannot be written out, since "stall:-1" is
    // refused below.
    EXPECT_EQ(option->count, -1);
  }
  EXPECT_EQ(qmservice::parse_fault_option("stall:3")->count, 3);
  // The old spelling is kept; the one name is what the peer reports.
  EXPECT_EQ(qmservice::parse_fault_option("login-without-cookies:1")->fault, Fault::LoginWithoutCookies);
  EXPECT_EQ(qmservice::parse_fault_option("no-cookies")->fault, Fault::LoginWithoutCookies);
  EXPECT_EQ(qmservice::fault_name(Fault::LoginWithoutCookies), "no-cookies");
  // Names must match whole and in case, so neither "stal" nor "Stall" is taken for stall, and a
  // colon must be followed by a number.
  for (const char* bad : {"", "stal", "stall:", "stall:-1", "stall:x", "Stall"}) {
    EXPECT_FALSE(qmservice::parse_fault_option(bad)) << bad;
  }
}

TEST(FaultNames, OneTableNamesEachFaultOnceAndHelpListsEveryNameAndAlias) {
  const auto rows = qmservice::fault_names();
  const std::string help = qmservice::fault_help();
  const std::string list = qmservice::fault_name_list();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].name));
    // Name and fault must lead to each other in both directions; an alias only leads to its fault.
    EXPECT_EQ(qmservice::fault_name(rows[i].fault), rows[i].name);
    EXPECT_EQ(qmservice::fault_from_name(rows[i].name), rows[i].fault);
    // The added space keeps a name from being found merely as the start of a longer word.
    EXPECT_NE(help.find(std::string(rows[i].name) + " "), std::string::npos);
    EXPECT_NE(list.find(rows[i].name), std::string::npos);
    // Rows without an alias are skipped, because a search for an empty text succeeds everywhere
    // and would prove nothing.
    if (!rows[i].alias.empty()) {
      EXPECT_EQ(qmservice::fault_from_name(rows[i].alias), rows[i].fault);
      EXPECT_NE(help.find(rows[i].alias), std::string::npos);
      EXPECT_NE(list.find(rows[i].alias), std::string::npos);
    }
    // Comparing each row with those before it covers every pair once. Names and aliases share one
    // set of words, so a name may not repeat an earlier alias either.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(rows[j].fault, rows[i].fault);
      for (std::string_view taken : {rows[j].name, rows[j].alias}) {
        EXPECT_NE(taken, rows[i].name);
        if (!rows[i].alias.empty()) {
          EXPECT_NE(taken, rows[i].alias);
        }
      }
    }
  }
  // A new row means raising this number and extending the list in the FaultOption test.
  EXPECT_EQ(rows.size(), 8u) << "every Fault has a row";
}

}  // namespace
