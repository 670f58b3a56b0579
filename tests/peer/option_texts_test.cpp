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
  EXPECT_EQ(qmservice::parse_account_option("anna@mail.example:")->password, "");
  for (const char* bad : {"", "anna@mail.example", ":secret"}) {
    EXPECT_FALSE(qmservice::parse_account_option(bad)) << bad;
  }
}

TEST(CountersOption, ParsesKeysForOneOrEveryAccount) {
  const auto one = qmservice::parse_counters_option("a:b@mail.example:messages=3,groups=-2,messages=4");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->email, "a:b@mail.example");
  EXPECT_EQ(one->counters, (Counters{.messages = 4, .groups = -2}));
  const auto every = qmservice::parse_counters_option("friends=1,events=2,photos=3,videos=4");
  ASSERT_TRUE(every);
  EXPECT_EQ(every->email, "");
  EXPECT_EQ(every->counters, (Counters{.friends = 1, .events = 2, .photos = 3, .videos = 4}));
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
    EXPECT_EQ(option->count, -1);
  }
  EXPECT_EQ(qmservice::parse_fault_option("stall:3")->count, 3);
  for (const char* bad : {"", "stal", "stall:", "stall:-1", "stall:x", "Stall"}) {
    EXPECT_FALSE(qmservice::parse_fault_option(bad)) << bad;
  }
}

}  // namespace
