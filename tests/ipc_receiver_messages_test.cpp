// The phone's "Quillmora agent": it copies the value of each reply sent to
// it while the message is delivered, and sends requests whose record lives
// exactly until the message has been delivered.
#include <gmock/gmock.h>

#include "phone/apps/ipc_receiver.h"
#include "tests/media_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

using Reply = phone::IpcReceiver::Reply;

MATCHER_P2(ReplyIs, code, text, "") { return arg.code == code && arg.text == text; }

class IpcReceiverMessages : public MediaProbeTest {
 protected:
  phone::IpcReceiver& receiver() { return phone().ipc_receiver(); }
  void reply(int code, const std::string& value, std::uint32_t receiver_name = 0) {
    call(probe_, "probe_reply", {static_cast<std::uint32_t>(code), guest_text(value), receiver_name});
  }
};

TEST_F(IpcReceiverMessages, CopiesTheValueWhenTheReplyIsDelivered) {
  call(probe_, "probe_listen");
  reply(91, "chk123");
  // Right behind the reply, the replier's buffer changes.
  phone().post_message(2002);
  EXPECT_THAT(receiver().replies(), IsEmpty());  // nothing is read before delivery
  phone().settle();
  EXPECT_EQ(text_global(probe_, "reply_value"), "changed");
  // The static record is refilled for the next reply.
  reply(87, "me@x.example");
  phone().settle();
  EXPECT_THAT(receiver().replies(), ElementsAre(ReplyIs(91, "chk123"), ReplyIs(87, "me@x.example")));
  EXPECT_THAT(phone().log().events_of("ipc").back().text, ::testing::HasSubstr("\"me@x.example\""));
}

TEST_F(IpcReceiverMessages, EmptyValueIsAReplyToo) {
  reply(88, "");
  phone().settle();
  EXPECT_THAT(receiver().replies(), ElementsAre(ReplyIs(88, "")));
}

TEST_F(IpcReceiverMessages, NameComparesWithoutRegardToAsciiCase) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {{"QUILLMORA AGENT", true}, {"quillmora Agent", true}, {"Quillmora", false},
                        {"Quillmora agent2", false}, {"Quillmora agen", false}, {"", false},
                        {phone::utf8_to_cp1251("Quillmora аgent"), false}};  // a Cyrillic "а"
  for (const auto& c : cases) {
    receiver().clear_replies();
    reply(91, "v", guest_text(c.name));
    phone().settle();
    EXPECT_EQ(receiver().replies().size(), c.taken ? 1u : 0u) << c.name;
  }
}

TEST_F(IpcReceiverMessages, MalformedMessagesAreIgnoredWithoutCrash) {
  auto& mem = phone().memory();
  auto record = [&](std::uint32_t to, std::uint32_t from) {
    std::uint32_t r = phone().heap().alloc(sizeof(IpcRequest), phone::kPhoneOwner);
    IpcRequest req{};
    req.name_to = to;
    req.name_from = from;
    mem.write(r, req);
    return r;
  };
  std::uint32_t name = guest_text("Quillmora agent");
  phone().post_message(kMsgIpc, 91, 0);                             // no record
  phone().post_message(kMsgIpc, 91, 0x20);                          // a record nowhere
  phone().post_message(kMsgIpc, 91, record(0, guest_text("v")));    // no receiver
  phone().post_message(kMsgIpc, 91, record(0x30, guest_text("v"))); // a receiver nowhere
  phone().post_message(kMsgIpc, 91, record(name, 0));               // ours, without a value
  phone().settle();
  EXPECT_THAT(receiver().replies(), IsEmpty());
  // Only the reply addressed to us with no value is worth a report.
  EXPECT_THAT(fault_texts(), ElementsAre(::testing::HasSubstr("has no readable value text")));
}

TEST_F(IpcReceiverMessages, RequestLivesUntilDeliveredAndIsThenFreed) {
  call(probe_, "probe_listen");
  const auto blocks_before = phone().heap().live_blocks(phone::kPhoneOwner);
  std::uint32_t record = receiver().send_request(1);
  ASSERT_NE(record, 0u);
  EXPECT_TRUE(phone().heap().is_block(record));
  EXPECT_EQ(receiver().pending_requests(), 1u);
  phone().settle();

  // The program read the record and both names at delivery.
  EXPECT_EQ(global<int>(probe_, "seen_count"), 1);
  EXPECT_EQ(global<int>(probe_, "seen_command"), 1);
  EXPECT_EQ(text_global(probe_, "seen_receiver"), "Quillmora");
  EXPECT_EQ(text_global(probe_, "seen_sender"), "Quillmora agent");
  EXPECT_FALSE(phone().heap().is_block(record));
  EXPECT_EQ(receiver().pending_requests(), 0u);
  EXPECT_EQ(phone().heap().live_blocks(phone::kPhoneOwner), blocks_before);
  // Sent under our own name to another program: not a reply to us.
  EXPECT_THAT(receiver().replies(), IsEmpty());
}

TEST_F(IpcReceiverMessages, RequestsQueuedTogetherAreEachReadIntact) {
  call(probe_, "probe_listen");
  const auto blocks_before = phone().heap().live_blocks(phone::kPhoneOwner);
  receiver().send_request(2, "quillmora", "qmopen");
  receiver().send_request(13, "Quillmora", "tester");
  EXPECT_EQ(phone().dispatcher().pending_messages(), 2u);
  phone().settle();
  EXPECT_EQ(global<int>(probe_, "seen_count"), 2);
  EXPECT_EQ(global<int>(probe_, "seen_command"), 13);
  EXPECT_EQ(text_global(probe_, "seen_sender"), "tester");
  EXPECT_EQ(phone().heap().live_blocks(phone::kPhoneOwner), blocks_before);
}

TEST_F(IpcReceiverMessages, RequestWithoutMemoryIsNotSent) {
  phone().heap().fail_nth_alloc(1);
  EXPECT_EQ(receiver().send_request(1), 0u);
  EXPECT_EQ(phone().dispatcher().pending_messages(), 0u);
}

}  // namespace
}  // namespace qmtest
