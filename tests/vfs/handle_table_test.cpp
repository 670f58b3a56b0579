// The handle table: bad handles, the limit on open files, per-owner counts.
#include <array>
#include <climits>
#include <set>

#include "vfs_fixture.h"

namespace phone::vfs::testing {
namespace {

// Exercises the table behind files_: which handles it accepts, how many it gives out and whom they
// belong to. A closed handle's number can be given out again, so it is good only until its close.
// Position and owner belong to the handle, not to the file, so several handles on one file do not
// disturb each other.
constexpr std::string_view kFile = R"(0:\data.bin)";

TEST_F(VfsTest, UnknownAndClosedHandlesFailWithoutHarm) {
  ASSERT_TRUE(drives_.write_file(kFile, "abc"));
  const int fd = files_.open(kFile, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(files_.close(fd), -1) << "double close";
  EXPECT_EQ(files_.last_error(), FileError::kBadHandle);

  std::array<std::uint8_t, 4> buf{};
  // Covers the handle just closed, zero, a negative, one past the largest, one far beyond, and the
  // ends of int, where arithmetic on the handle could overflow.
  for (int bad : {fd, 0, -1, files_.max_open() + 1, 1000, INT_MIN, INT_MAX}) {
    EXPECT_EQ(files_.read(bad, buf), -1) << bad;
    EXPECT_EQ(files_.write(bad, bytes_of("x")), -1) << bad;
    EXPECT_EQ(files_.seek(bad, 0, kSeekEnd), -1) << bad;
    EXPECT_EQ(files_.close(bad), -1) << bad;
    EXPECT_NE(files_.last_error(), FileError::kNone) << bad;
  }
  EXPECT_EQ(drives_.read_file(kFile), "abc");
}

TEST_F(VfsTest, OpenFilesAreBoundedAndHandlesAreReused) {
  ASSERT_TRUE(drives_.write_file(kFile, "abc"));
  std::set<int> handles;
  for (int i = 0; i < FileTable::kDefaultMaxOpen; ++i) {
    const int fd = files_.open(kFile, kReadFlags, kReadMode, kOwner);
    ASSERT_GT(fd, 0);
    handles.insert(fd);
  }
  // As many distinct positive handles as the limit, none above it, means they are exactly 1 up to
  // the limit.
  EXPECT_EQ(handles.size(), static_cast<std::size_t>(FileTable::kDefaultMaxOpen));
  EXPECT_LE(*handles.rbegin(), FileTable::kDefaultMaxOpen) << "handles stay small";

  EXPECT_EQ(files_.open(kFile, kReadFlags, kReadMode, kOwner), -1);
  EXPECT_EQ(files_.last_error(), FileError::kTooManyOpen);
  EXPECT_EQ(files_.open(R"(0:\new.bin)", kRewriteFlags, kRewriteMode, kOwner), -1);
  EXPECT_FALSE(fs::exists(root_ / "0/new.bin")) << "a refused open creates nothing";

  // The sixth smallest handle, from the middle of the table. It is the only free one after the
  // close, so the next open has to return it.
  const int freed = *std::next(handles.begin(), 5);
  EXPECT_EQ(files_.close(freed), 0);
  EXPECT_EQ(files_.open(kFile, kReadFlags, kReadMode, kOwner), freed);
}

TEST_F(VfsTest, EachHandleHasItsOwnPosition) {
  ASSERT_TRUE(drives_.write_file(kFile, "abcdef"));
  const int a = files_.open(kFile, kReadFlags, kReadMode, kOwner);
  const int b = files_.open(kFile, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  std::array<std::uint8_t, 2> buf{};
  EXPECT_EQ(files_.read(a, buf), 2);
  EXPECT_EQ(read_all(b), "abcdef");
  // Handle a goes on from position 2, though b has read the whole file in between.
  EXPECT_EQ(read_all(a), "cdef");
}

TEST_F(VfsTest, OwnersAreCountedAndClosedSeparately) {
  ASSERT_TRUE(drives_.write_file(kFile, "abc"));
  constexpr int kAgent = 1;
  constexpr int kLauncher = 2;
  const int a1 = files_.open(kFile, kReadFlags, kReadMode, kAgent);
  const int a2 = files_.open(kFile, kReadFlags, kReadMode, kAgent);
  const int l1 = files_.open(kFile, kReadFlags, kReadMode, kLauncher);
  ASSERT_GT(a1, 0);
  ASSERT_GT(a2, 0);
  ASSERT_GT(l1, 0);
  // A failed open must not count for its owner, which still has 2 below.
  EXPECT_EQ(files_.open(R"(0:\missing)", kReadFlags, kReadMode, kAgent), -1);

  EXPECT_EQ(files_.open_count(kAgent), 2);
  EXPECT_EQ(files_.open_count(kLauncher), 1);
  EXPECT_EQ(files_.open_count(), 3);
  EXPECT_EQ(files_.owner_of(l1), kLauncher);

  // Returns how many handles it closed, so the repeated call further down gives 0. The launcher's
  // handle stays usable.
  EXPECT_EQ(files_.close_all(kAgent), 2);
  EXPECT_EQ(files_.open_count(kAgent), 0);
  EXPECT_FALSE(files_.is_open(a1));
  EXPECT_EQ(files_.close(a2), -1);
  EXPECT_EQ(read_all(l1), "abc");
  EXPECT_EQ(files_.close_all(kAgent), 0);

  EXPECT_EQ(files_.close(l1), 0);
  EXPECT_EQ(files_.open_count(kLauncher), 0);
}

}  // namespace
}  // namespace phone::vfs::testing
