// Missing, read-only and full drives, as tests and scripts set them up to
// reach the programs' failure paths.
#include <array>

#include "vfs_fixture.h"

namespace phone::vfs::testing {
namespace {

// Puts drives into the missing, read-only and full states and checks how lookups and file calls
// answer. A state set on drives_ also governs handles that files_ opened earlier, so several tests
// open first and change the state afterwards. What is really stored is then checked through
// drives_.read_file or the host folder under root_. A refused file call returns -1.
constexpr std::string_view kConfig4 = R"(4:\ZBin\etc\Quillmora.bcfg)";
constexpr std::string_view kConfig0 = R"(0:\ZBin\etc\Quillmora.bcfg)";

TEST_F(VfsTest, MissingDriveHasNothingOnIt) {
  ASSERT_TRUE(drives_.write_file(kConfig4, "cfg"));
  drives_.set_present(4, false);
  EXPECT_FALSE(drives_.resolve(kConfig4));
  EXPECT_FALSE(drives_.stat(kConfig4));
  EXPECT_FALSE(drives_.stat("4:"));
  EXPECT_EQ(files_.open(kConfig4, kReadFlags, kReadMode, kOwner), -1);
  EXPECT_EQ(files_.last_error(), FileError::kNotFound);
  // These flags create a file on a present drive, so the host folder is checked to show that the
  // refused open left nothing there.
  EXPECT_EQ(files_.open(R"(4:\ZBin\etc\new.bcfg)", kRewriteFlags, kRewriteMode, kOwner), -1);
  EXPECT_FALSE(fs::exists(root_ / "4/ZBin/etc/new.bcfg"));

  // The other drive is unaffected.
  ASSERT_TRUE(drives_.make_dirs(R"(0:\ZBin\etc)"));
  EXPECT_GT(files_.open(kConfig0, kRewriteFlags, kRewriteMode, kOwner), 0);
  // Setup helpers ignore drive states.
  EXPECT_EQ(drives_.read_file(kConfig4), "cfg");
}

TEST_F(VfsTest, OpenFilesOfARemovedDriveFailUntilItReturns) {
  ASSERT_TRUE(drives_.write_file(kConfig4, "cfg"));
  const int fd = files_.open(kConfig4, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  drives_.set_present(4, false);
  std::array<std::uint8_t, 8> buf{};
  EXPECT_EQ(files_.read(fd, buf), -1);
  EXPECT_EQ(files_.seek(fd, 0, kSeekEnd), -1);
  drives_.set_present(4, true);
  // The handle outlives the removal and still stands at 0: the failed read and seek moved nothing,
  // so all 3 bytes of "cfg" arrive.
  EXPECT_EQ(files_.read(fd, buf), 3);
  EXPECT_EQ(files_.close(fd), 0);
}

TEST_F(VfsTest, ReadOnlyDriveReadsButNeverWrites) {
  ASSERT_TRUE(drives_.write_file(kConfig4, "cfg"));
  // Must be opened before the drive turns read-only. Append leaves "cfg" in place for the reader
  // below.
  const int writer = files_.open(kConfig4, kOpenWrite | kOpenAppend, kModeWrite, kOwner);
  ASSERT_GT(writer, 0);
  drives_.set_read_only(4, true);

  const int reader = files_.open(kConfig4, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(reader, 0);
  EXPECT_EQ(read_all(reader), "cfg");
  EXPECT_TRUE(drives_.stat(kConfig4));

  EXPECT_EQ(files_.open(kConfig4, kRewriteFlags, kRewriteMode, kOwner), -1) << "would cut the file";
  EXPECT_EQ(files_.last_error(), FileError::kReadOnly);
  EXPECT_EQ(files_.open(R"(4:\ZBin\etc\new.bcfg)", kRewriteFlags, kRewriteMode, kOwner), -1);
  // The handle would only read, yet creating the file is itself a write to the drive.
  EXPECT_EQ(files_.open(R"(4:\ZBin\etc\new.bcfg)", kOpenRead | kOpenCreate, kModeRead, kOwner), -1)
      << "would create the file";
  EXPECT_EQ(files_.write(writer, bytes_of("more")), -1) << "already open before the drive turned read-only";

  EXPECT_EQ(drives_.read_file(kConfig4), "cfg");
  EXPECT_FALSE(fs::exists(root_ / "4/ZBin/etc/new.bcfg"));
}

TEST_F(VfsTest, FullDriveOpensAndCreatesButWritesNothing) {
  ASSERT_TRUE(drives_.write_file(kConfig4, "old content"));
  drives_.set_full(4);

  // Cutting the file needs no room, so the open succeeds and the old content is gone before the
  // first write fails.
  const int fd = files_.open(kConfig4, kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.write(fd, bytes_of("new")), -1);
  EXPECT_NE(files_.last_error(), FileError::kNone);
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(drives_.stat(kConfig4)->size, 0u) << "the open still cut the file";

  const int created = files_.open(R"(4:\ZBin\etc\new.bcfg)", kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(created, 0);
  EXPECT_TRUE(fs::is_regular_file(root_ / "4/ZBin/etc/new.bcfg"));

  drives_.clear_full(4);
  // A handle opened while the drive was full works once there is room, with no need to open it
  // again.
  EXPECT_EQ(files_.write(created, bytes_of("new")), 3);
}

TEST_F(VfsTest, FullDriveWithABudgetGivesShortWritesThenFails) {
  ASSERT_TRUE(drives_.make_dirs(R"(4:\ZBin\etc)"));
  // The drive takes 100 more bytes: the first write uses 60, the 3480-byte block gets the
  // remaining 40 as a short count, and the next byte gets -1, not 0.
  drives_.set_full(4, 100);
  const std::string block(3480, 'b');

  const int fd = files_.open(kConfig4, kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.write(fd, bytes_of(std::string_view(block).substr(0, 60))), 60);
  EXPECT_EQ(files_.write(fd, bytes_of(block)), 40);
  EXPECT_EQ(files_.write(fd, bytes_of("x")), -1);
  EXPECT_EQ(files_.close(fd), 0);
  // Both writes consist of the same letter, so 60 + 40 bytes equal the first 100 of the block.
  EXPECT_EQ(drives_.read_file(kConfig4), block.substr(0, 100)) << "the part written stays on disk";

  // The budget belongs to the drive, not to one handle.
  const int other = files_.open(R"(4:\ZBin\etc\other)", kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(other, 0);
  EXPECT_EQ(files_.write(other, bytes_of("x")), -1);
}

TEST_F(VfsTest, StatesOfUnknownDrivesReadAsMissing) {
  // Setting a state does not make drive 9 known: it stays absent, and its allowance is 0 although
  // a budget of 10 was just given.
  drives_.set_present(9, true);
  drives_.set_full(9, 10);
  EXPECT_FALSE(drives_.known(9));
  EXPECT_FALSE(drives_.state(9).present);
  EXPECT_EQ(drives_.write_allowance(9, 10), 0u);
}

}  // namespace
}  // namespace phone::vfs::testing
