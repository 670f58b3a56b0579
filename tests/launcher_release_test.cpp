// The launcher on its own: the request it posts, and its release, which must
// wait until the UI task has delivered that request.
#include <gmock/gmock.h>

#include "platform/ticks.h"
#include "tests/phone_fixture.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

// A 1010 message as the UI task delivered it, with the request record it
// points to read at that moment.
struct SeenRequest {
  std::uint32_t submess = 0;
  std::uint32_t record = 0;
  // True when the whole record could be read at delivery. Otherwise words stays zero and both
  // names stay empty.
  bool readable = false;
  IpcRequest words{};
  std::string name_to, name_from;
};

// Records each request at the moment of delivery. Everything is copied out of phone memory, so
// seen_ can still be examined after the launcher's image has been released.
class LauncherRelease : public PhoneTest {
 protected:
  LauncherRelease() {
    // Hooked in the constructor, before a test body can start the launcher, so that no request is
    // missed.
    phone().dispatcher().add_message_hook([this](const Message& m, std::uint32_t) {
      if (m.code != kMsgIpc) return;
      SeenRequest s;
      s.submess = m.submess;
      s.record = m.data0.addr;
      // Checked before reading because a read of released memory throws GuestFault, and a test
      // should see readable as false instead.
      s.readable = phone().memory().valid(s.record, sizeof(IpcRequest));
      if (s.readable) {
        s.words = phone().memory().read<IpcRequest>(s.record);
        s.name_to = phone().memory().read_text(s.words.name_to.addr, 64);
        s.name_from = phone().memory().read_text(s.words.name_from.addr, 64);
      }
      seen_.push_back(s);
    });
  }

  std::vector<SeenRequest> seen_;
};

TEST_F(LauncherRelease, PostsCommandOneWithItsRecordStillReadableAtDelivery) {
  auto& p = start("qmopen");
  phone().settle();
  ASSERT_EQ(seen_.size(), 1u);
  const SeenRequest& s = seen_[0];
  EXPECT_EQ(s.submess, 1u);
  // The record is a variable in the launcher's own image, not a heap block. Releasing the image
  // before delivery would therefore take the record away with it.
  EXPECT_EQ(s.record, sym(p, "tmr_gipc2"));
  ASSERT_TRUE(s.readable) << "the record was released before the UI task delivered it";
  EXPECT_EQ(s.words.name_to.addr, sym(p, "ipc_send_name"));
  EXPECT_EQ(s.words.name_from.addr, sym(p, "ipc_my_name"));
  EXPECT_EQ(s.words.data.addr, 0u);
  EXPECT_EQ(s.name_to, "Quillmora");
  EXPECT_EQ(s.name_from, "qmopen");
}

TEST_F(LauncherRelease, ReleaseFromTheWorkerWaitsForTheQueuedRequest) {
  // Tracing has to be on before the start: the worker's MemFree is called within start(), ahead of
  // any settle().
  phone().log().set_tracing(true);
  auto& p = start("qmopen");
  // main has returned and ElfKiller has run, but the request is still queued.
  auto frees = phone().log().calls_of("MemFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].task, WorkerTask);
  EXPECT_EQ(frees[0].program, "qmopen");
  EXPECT_EQ(phone().dispatcher().pending_messages(), 1u);
  // Both hold at once: the release has been asked for but is put off while the request is in the
  // queue. Delivery in settle() below lets it finish.
  EXPECT_TRUE(p.live);
  EXPECT_TRUE(p.release_pending);

  phone().settle();
  EXPECT_FALSE(p.live);
  EXPECT_THAT(fault_texts(), IsEmpty());
  EXPECT_EQ(phone().heap().live_blocks(p.id), 0u);
}

TEST_F(LauncherRelease, NothingOfTheReleasedImageRunsOrStaysReadable) {
  auto& p = start("qmopen");
  // The addresses are looked up while the image is still live, to be tried again after its
  // release.
  std::uint32_t record = sym(p, "tmr_gipc2");
  std::uint32_t entry = sym(p, "main");
  std::uint32_t killer = sym(p, "ElfKiller");
  phone().settle();
  ASSERT_FALSE(p.live);
  EXPECT_THAT(fault_texts(), IsEmpty());

  EXPECT_FALSE(phone().memory().valid(record, sizeof(IpcRequest)));
  EXPECT_THROW(phone().memory().read<IpcRequest>(record), phone::GuestFault);
  // A call from the host into the released image is refused with false; it does not throw as the
  // read above does.
  EXPECT_FALSE(phone().call(entry, {}, "a test call"));
  // Queued under the phone's owner id rather than the launcher's, so the job does not belong to
  // the released program. The worker runs it in settle(), and the attempt shows up as a fault that
  // names qmopen.
  phone().dispatcher().queue_worker(killer, 0, 0, phone::kPhoneOwner);
  phone().settle();
  EXPECT_THAT(fault_texts(), Contains(HasSubstr("call into the released image of qmopen")));
}

TEST_F(LauncherRelease, WithoutTheAgentNothingOpensAndBothRunsUnload) {
  auto& first = start("qmopen");
  // Started with no settle() in between, so the first run's request is still queued and its image
  // still loaded when the second arrives.
  auto& second = start("qmopen");
  phone().run_for(ticks::from_seconds64(5));
  ASSERT_EQ(seen_.size(), 2u);
  for (const auto& s : seen_) {
    EXPECT_TRUE(s.readable);
    EXPECT_EQ(s.submess, 1u);
    EXPECT_EQ(s.name_to, "Quillmora");
  }
  // Each run posts its own record, in its own image.
  EXPECT_EQ(seen_[0].record, sym(first, "tmr_gipc2"));
  // Deliveries keep the order of the starts, and the two records have different addresses because
  // both images were loaded at the same time.
  EXPECT_EQ(seen_[1].record, sym(second, "tmr_gipc2"));
  EXPECT_FALSE(first.live);
  EXPECT_FALSE(second.live);
  EXPECT_EQ(phone().dispatcher().pending_messages(), 0u);
  EXPECT_EQ(phone().machines().of_owner(first.id).size() + phone().machines().of_owner(second.id).size(), 0u);
  EXPECT_THAT(phone().log().events_of("window"), IsEmpty());
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
