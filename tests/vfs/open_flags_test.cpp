// FileOpen flag sets and what reads, writes and seeks do with them.
#include <array>

#include "vfs_fixture.h"

namespace phone::vfs::testing {
namespace {

// Checks what each set of open flags permits, at the open itself and in later reads, writes and
// seeks. Results are judged through the handle and also through drives_, which looks at the stored
// file without it. RewriteOpen runs its tests once for each of two flag sets, and
// SettingsSizedRead runs once for each of four file sizes. Tests that create a file make its
// folder first, because an open does not create folders.
constexpr std::string_view kConfig = R"(4:\ZBin\etc\Quillmora.bcfg)";

TEST_F(VfsTest, ReadOpenOfMissingFileFailsAndCreatesNothing) {
  ASSERT_TRUE(drives_.make_dirs(R"(4:\ZBin\etc)"));
  EXPECT_EQ(files_.open(kConfig, kReadFlags, kReadMode, kOwner), -1);
  EXPECT_NE(files_.last_error(), FileError::kNone);
  EXPECT_FALSE(drives_.stat(kConfig));
}

TEST_F(VfsTest, ReadOpenCannotWrite) {
  ASSERT_TRUE(drives_.write_file(kConfig, "original"));
  const int fd = files_.open(kConfig, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.write(fd, bytes_of("xx")), -1);
  EXPECT_NE(files_.last_error(), FileError::kNone);
  // The refused write did not move the position, so reading starts at the first byte.
  EXPECT_EQ(read_all(fd), "original");
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(drives_.read_file(kConfig), "original");
}

// One flag set under test. The name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct RewriteFlags {
  const char* name;
  std::uint32_t flags;
  std::uint32_t mode;
};

class RewriteOpen : public VfsTest, public ::testing::WithParamInterface<RewriteFlags> {};

TEST_P(RewriteOpen, CreatesMissingFile) {
  ASSERT_TRUE(drives_.make_dirs(R"(0:\ZBin\Quillmora\Cache)"));
  const std::string path = R"(0:\ZBin\Quillmora\Cache\open.url)";
  const int fd = files_.open(path, GetParam().flags, GetParam().mode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.write(fd, bytes_of("http://a")), 8);
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(drives_.read_file(path), "http://a");
}

TEST_P(RewriteOpen, CutsExistingFileToZeroLength) {
  const std::string path = R"(0:\ZBin\Quillmora\Cache\open.url)";
  ASSERT_TRUE(drives_.write_file(path, "http://a-much-longer-link"));
  const int fd = files_.open(path, GetParam().flags, GetParam().mode, kOwner);
  ASSERT_GT(fd, 0);
  // The cut happens at the open, before any write. Without it, the 8 bytes of the new link would
  // leave 17 bytes of the 25-byte old one behind them.
  EXPECT_EQ(drives_.stat(path)->size, 0u);
  EXPECT_EQ(files_.write(fd, bytes_of("http://b")), 8);
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(drives_.read_file(path), "http://b");
}

TEST_P(RewriteOpen, FailsWhenTheFolderIsMissing) {
  ASSERT_TRUE(drives_.make_dirs(R"(0:\ZBin\Quillmora)"));
  // Only the last folder of the path is absent, and even that one is not created.
  EXPECT_EQ(files_.open(R"(0:\ZBin\Quillmora\Cache\open.url)", GetParam().flags, GetParam().mode, kOwner), -1);
  EXPECT_FALSE(fs::exists(root_ / "0/ZBin/Quillmora/Cache"));
}

// The second set has the bits of the first plus 0x8000, and a different mode; both must pass the
// same tests.
INSTANTIATE_TEST_SUITE_P(FlagSets, RewriteOpen,
                         ::testing::Values(RewriteFlags{"Settings", 0x302, 0x180},
                                           RewriteFlags{"Link", 0x8302, 0x80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VfsTest, ReadWriteOpenReadsBackWhatItWrote) {
  ASSERT_TRUE(drives_.make_dirs(R"(4:\ZBin\etc)"));
  const int created = files_.open(kConfig, kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(created, 0);
  EXPECT_EQ(files_.write(created, bytes_of("abcdef")), 6);
  EXPECT_EQ(files_.seek(created, 2, kSeekSet), 2);
  EXPECT_EQ(read_all(created), "cdef");
}

TEST_F(VfsTest, AppendWritesAtTheEndWhateverThePosition) {
  ASSERT_TRUE(drives_.write_file(R"(0:\log.txt)", "abc"));
  const int fd = files_.open(R"(0:\log.txt)", kOpenReadWrite | kOpenAppend, kRewriteMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.write(fd, bytes_of("de")), 2);
  EXPECT_EQ(files_.seek(fd, 0, kSeekSet), 0);
  // Despite the seek to 0, "f" goes after "abcde"; written at the position, it would have replaced
  // the "a".
  EXPECT_EQ(files_.write(fd, bytes_of("f")), 1);
  EXPECT_EQ(files_.close(fd), 0);
  EXPECT_EQ(drives_.read_file(R"(0:\log.txt)"), "abcdef");
}

TEST_F(VfsTest, ExclusiveCreateRefusesAnExistingFile) {
  constexpr std::uint32_t kFlags = kOpenWrite | kOpenCreate | kOpenExclusive;
  ASSERT_TRUE(drives_.write_file(R"(0:\taken.txt)", "keep"));
  // The name differs from the stored one only in case and still counts as existing.
  EXPECT_EQ(files_.open(R"(0:\TAKEN.txt)", kFlags, kRewriteMode, kOwner), -1);
  EXPECT_EQ(files_.last_error(), FileError::kExists);
  EXPECT_EQ(drives_.read_file(R"(0:\taken.txt)"), "keep");
  EXPECT_GT(files_.open(R"(0:\fresh.txt)", kFlags, kRewriteMode, kOwner), 0);
}

TEST_F(VfsTest, WriteOnlyOpenCannotRead) {
  ASSERT_TRUE(drives_.write_file(R"(0:\w.txt)", "data"));
  const int fd = files_.open(R"(0:\w.txt)", kOpenWrite, kModeWrite, kOwner);
  ASSERT_GT(fd, 0);
  std::array<std::uint8_t, 4> buf{};
  // The file has 4 bytes to give, so -1 comes from the access mode; a read at the end of a file
  // returns 0.
  EXPECT_EQ(files_.read(fd, buf), -1);
}

TEST_F(VfsTest, FoldersAreNotOpened) {
  ASSERT_TRUE(drives_.make_dirs(R"(0:\ZBin)"));
  // A folder without and with the trailing backslash, and the bare drive.
  for (std::string_view path : {R"(0:\ZBin)", R"(0:\ZBin\)", "0:"}) {
    EXPECT_EQ(files_.open(path, kReadFlags, kReadMode, kOwner), -1) << path;
    EXPECT_EQ(files_.open(path, kRewriteFlags, kRewriteMode, kOwner), -1) << path;
  }
  EXPECT_TRUE(fs::is_directory(root_ / "0/ZBin"));
  // None of the six refused opens may keep a place in the handle table.
  EXPECT_EQ(files_.open_count(), 0);
}

TEST_F(VfsTest, BadAccessOrSeekArgumentsFail) {
  ASSERT_TRUE(drives_.write_file(R"(0:\a.txt)", "0123456789"));
  EXPECT_EQ(files_.open(R"(0:\a.txt)", kOpenBinary | 0x3, kReadMode, kOwner), -1);
  const int fd = files_.open(R"(0:\a.txt)", kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.seek(fd, 4, kSeekSet), 4);
  // 4 - 5 would land before the start of the file. The next call fails for its origin, as 3 is not
  // one of the seek constants.
  EXPECT_EQ(files_.seek(fd, -5, kSeekCur), -1);
  EXPECT_EQ(files_.seek(fd, 0, 3), -1);
  EXPECT_EQ(files_.seek(fd, 0, kSeekCur), 4) << "a failed seek keeps the position";
  // One back from the end of 10 bytes is position 9, leaving just the last digit to read.
  EXPECT_EQ(files_.seek(fd, -1, kSeekEnd), 9);
  EXPECT_EQ(read_all(fd), "9");
}

// The settings load: one read of 3480 bytes, then the length from the end.
class SettingsSizedRead : public VfsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SettingsSizedRead, CountsUpToTheRequestAndSeekGivesTheLength) {
  constexpr std::size_t kRequest = 3480;
  const std::size_t size = GetParam();
  std::string content(size, '\0');
  // The bytes step by 7 and repeat only after 256, so data read from a slightly wrong offset would
  // not match.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 1);
  ASSERT_TRUE(drives_.write_file(kConfig, content));

  const int fd = files_.open(kConfig, kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  // 16 bytes more than are requested, all preset to 0xEE, so that a read running past its span
  // would show.
  std::vector<std::uint8_t> buffer(kRequest + 16, 0xEE);
  const int count = files_.read(fd, std::span(buffer).first(kRequest));
  EXPECT_EQ(count, static_cast<int>(std::min(size, kRequest)));
  // Stops here on a failed read, since a negative count would form an iterator before the start of
  // the buffer.
  ASSERT_GE(count, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), content.substr(0, count));
  EXPECT_EQ(buffer[kRequest], 0xEE) << "nothing beyond the request is touched";
  // The count alone cannot tell 3480 from 3481, as both give 3480; the seek to the end gives the
  // true length.
  EXPECT_EQ(files_.seek(fd, 0, kSeekEnd), static_cast<int>(size));
  EXPECT_EQ(files_.read(fd, buffer), 0) << "at the end";
  EXPECT_EQ(files_.close(fd), 0);
}

// One byte below the request, exactly the request, one above, and an empty file, whose read must
// give 0 rather than -1.
INSTANTIATE_TEST_SUITE_P(AroundTheBlockSize, SettingsSizedRead, ::testing::Values(3479, 3480, 3481, 0));

}  // namespace
}  // namespace phone::vfs::testing
