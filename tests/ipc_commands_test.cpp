// The agent's inter-program commands and queries, sent by the phone's
// "Quillmora agent" program: the menu, a feed or login cycle now, the
// cookies and the e-mail, and the requests that are dropped.
#include <gmock/gmock.h>

#include <climits>

#include "phone/apps/ipc_receiver.h"
#include "platform/ticks.h"
#include "tests/agent_fixture.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

using Reply = phone::IpcReceiver::Reply;

class IpcCommands : public AgentTest {
 protected:
  phone::IpcReceiver& receiver() { return phone().ipc_receiver(); }

  // Logged in and between polls: no cycle runs, refresh is a minute away.
  void start_idle_after_login() {
    ASSERT_TRUE(start_polling({.wait_for_login = true}));
    receiver().clear_replies();
  }

  // Sends one request and hands back what was answered to it. The receiver
  // keeps every 1010 message addressed to it, so a request sent to its name
  // shows up there with its command as the code; only reply codes count.
  std::vector<Reply> ask(std::int32_t command, const std::string& to = "Quillmora",
                         const std::string& from = std::string(phone::IpcReceiver::kName)) {
    receiver().clear_replies();
    EXPECT_NE(receiver().send_request(command, to, from), 0u);
    phone().settle();
    return answers();
  }
  std::vector<Reply> answers() {
    std::vector<Reply> out;
    for (const auto& r : receiver().replies())
      if (r.code == 87 || r.code == 88 || r.code == 91) out.push_back(r);
    return out;
  }

  // Agent windows open as state machines of the agent.
  std::size_t agent_windows() {
    auto desc = agent().address_of("MAINCSM");
    std::size_t n = 0;
    for (phone::Machine* m : phone().machines().of_owner(agent().id))
      if (desc && m->desc == *desc) ++n;
    return n;
  }

  // A request record in the phone's heap whose receiver word is null.
  std::uint32_t record_without_receiver() {
    std::uint32_t rec = phone().heap().alloc(sizeof(IpcRequest), phone::kPhoneOwner);
    IpcRequest r{};
    r.name_from = guest_text("someone");
    phone().memory().write(rec, r);
    return rec;
  }
};

struct Query {
  std::int32_t command;
  std::int32_t reply;
  const char* value;  // the agent's global that holds the answer
};
constexpr Query kQueries[] = {{9, 91, "remixchk"}, {10, 91, "remixmid"}, {12, 88, "remixsid"}, {13, 87, "email"}};

TEST_F(IpcCommands, EachQueryAnswersWithTheLiveValue) {
  start_idle_after_login();
  auto handed_out = peer().cookies_for(kEmail);
  ASSERT_TRUE(handed_out);
  EXPECT_EQ(cookies(), *handed_out);
  for (const auto& q : kQueries) {
    SCOPED_TRACE(q.value);
    auto got = ask(q.command);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, q.reply);
    EXPECT_EQ(got[0].text, text_of(q.value));
    EXPECT_FALSE(got[0].text.empty());
    // The single reply record: to "Quillmora agent", the value's own
    // buffer as the sender word, the data word untouched.
    auto rec = global<IpcRequest>(agent(), "ipc_reply");
    EXPECT_EQ(phone().memory().read_text(rec.name_to.addr, 64), "Quillmora agent");
    EXPECT_EQ(rec.name_from.addr, sym(agent(), q.value));
    EXPECT_EQ(rec.data.addr, 0u);

    // Not a copy taken at login: the value as it is now.
    set_text(q.value, "v" + std::to_string(q.command));
    got = ask(q.command);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "v" + std::to_string(q.command));
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(IpcCommands, BeforeTheFirstLoginEmptyCookiesAreStillAnswered) {
  phone().data_connection().set_available(false);
  write_settings(account_settings());
  start_agent();
  phone().settle();
  ASSERT_EQ(int_global("mode"), 1);
  for (const auto& q : kQueries) {
    SCOPED_TRACE(q.value);
    auto got = ask(q.command);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, q.reply);
    EXPECT_EQ(got[0].text, q.command == 13 ? kEmail : "");
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(IpcCommands, ReceiverNameIsComparedWithoutAsciiCase) {
  start_idle_after_login();
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {{"Quillmora", true},
                        {"quillmora", true},
                        {"QUILLMORA", true},
                        {"qUiLlMoRa", true},
                        {"Quillmora agent", false},  // the receiver of the replies
                        {"Quillmor", false},
                        {"Quillmoraa", false},
                        {"Quillmora ", false},
                        {"", false},
                        {phone::utf8_to_cp1251("Quillmorа"), false}};  // a Cyrillic "а"
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(13, c.name).size(), c.taken ? 1u : 0u);
    std::size_t before = agent_windows();
    ask(1, c.name);
    EXPECT_EQ(agent_windows(), before + (c.taken ? 1 : 0));
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(IpcCommands, SenderNameDoesNotChangeWhereTheReplyGoes) {
  start_idle_after_login();
  for (const std::string from : {"qmopen", "", "Quillmora"}) {
    auto got = ask(13, "Quillmora", from);
    ASSERT_EQ(got.size(), 1u) << from;
    EXPECT_EQ(got[0].text, kEmail);
  }
}

TEST_F(IpcCommands, TheAgentIgnoresItsOwnReplies) {
  start_idle_after_login();
  phone().log().set_tracing(true);
  ASSERT_EQ(ask(12).size(), 1u);
  // The reply passed through the agent's daemon too and drew no answer.
  EXPECT_EQ(phone().log().calls_of("SendMessage").size(), 1u);
  // Even carrying a command, the agent's reply record names another receiver.
  std::uint32_t reply_record = sym(agent(), "ipc_reply");
  phone().post_message(kMsgIpc, 1, reply_record);
  phone().post_message(kMsgIpc, 13, reply_record);
  phone().settle();
  EXPECT_EQ(agent_windows(), 0u);
  EXPECT_EQ(answers().size(), 1u);
  EXPECT_EQ(phone().log().calls_of("SendMessage").size(), 1u);
}

TEST_F(IpcCommands, CommandOneOpensAMenuHostEachTime) {
  start_idle_after_login();
  ask(1);
  EXPECT_EQ(agent_windows(), 1u);
  EXPECT_EQ(int_global("global_gui_mode"), 2);
  ask(1);
  EXPECT_EQ(agent_windows(), 2u);
  EXPECT_EQ(int_global("global_gui_mode"), 2);
  EXPECT_THAT(answers(), IsEmpty());
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(IpcCommands, CycleCommandsStartTheirRequestFromTheWorker) {
  start_idle_after_login();
  struct Case {
    std::int32_t command;
    std::int32_t mode_before;
    const char* path;
  };
  // Each command sets the mode itself, whatever it was: the request shows it.
  const Case cases[] = {{2, 1, "/feed.php"}, {11, 2, "/login.php"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    set_int_global("mode", c.mode_before);
    peer().clear_requests();
    phone().log().clear_trace();
    phone().log().set_tracing(true);
    ASSERT_EQ(ask(c.command).size(), 0u);
    auto queued = phone().log().calls_of("RunInWorker");
    ASSERT_FALSE(queued.empty());
    EXPECT_THAT(queued[0].args, HasSubstr("do_start_connection"));
    EXPECT_EQ(queued[0].task, UiTask);
    auto checks = phone().log().calls_of("NetworkAvailable");
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks[0].task, WorkerTask);
    phone().log().set_tracing(false);

    // Long before refresh is due, the peer gets the request.
    ASSERT_TRUE(phone().run_until([&] { return !peer().requests().empty(); }, ticks::from_seconds64(10)));
    EXPECT_EQ(peer().requests()[0].path, c.path);
    // The cycle runs to its end: a login is followed by a feed at once.
    ASSERT_TRUE(phone().run_until(
        [&] {
          auto seen = peer().requests();
          return seen.back().path == "/feed.php" && int_global("connect_state") == 0 &&
                 phone().data_connection().open_sockets(agent().id) == 0;
        },
        ticks::from_seconds64(30)));
  }
  EXPECT_EQ(cookies(), *peer().cookies_for(kEmail));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(IpcCommands, OtherCommandsAndBadRequestsAreDropped) {
  start_idle_after_login();
  auto cookies_before = cookies();
  const std::int32_t commands[] = {0, 3, 4, 5, 6, 7, 8, 14, 15, 87, 88, 91, 1010, -1, INT_MIN};
  phone().log().set_tracing(true);
  for (std::int32_t c : commands) ask(c);
  // A request without a record, and one without a receiver name.
  phone().post_message(kMsgIpc, 13, 0);
  phone().post_message(kMsgIpc, 1, 0);
  std::uint32_t nameless = record_without_receiver();
  phone().post_message(kMsgIpc, 13, nameless);
  phone().post_message(kMsgIpc, 11, nameless);
  phone().settle();
  phone().heap().free(nameless);

  EXPECT_THAT(answers(), IsEmpty());
  EXPECT_THAT(phone().log().calls_of("SendMessage"), IsEmpty());
  EXPECT_THAT(phone().log().calls_of("RunInWorker"), IsEmpty());
  EXPECT_EQ(agent_windows(), 0u);
  EXPECT_EQ(int_global("mode"), 2);
  EXPECT_EQ(int_global("connect_state"), 0);
  EXPECT_EQ(cookies(), cookies_before);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
