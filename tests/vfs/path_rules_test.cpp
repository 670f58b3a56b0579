// How guest paths map to host paths: drives, letter case, and the paths that
// must never reach anything.
#include "vfs_fixture.h"

namespace phone::vfs::testing {
namespace {

// Sets up files from one side and looks at them from the other. Most tests write straight into the
// temporary root on the host and query through drives_ or files_; the creating tests go in through
// those objects and then inspect the host. Non-ASCII guest paths pass through guest() first,
// because the source is UTF-8 and the lookup takes Windows-1251 bytes. The parameterised suite at
// the end builds one tree of links and files, then runs every refused path through the reading and
// creating calls and checks that the tree did not change.
TEST_F(VfsTest, DrivesAreFoldersBelowTheRoot) {
  write_host_file(root_ / "4/ZBin/etc/Quillmora.bcfg", "x");
  EXPECT_EQ(drives_.resolve(R"(4:\ZBin\etc\Quillmora.bcfg)"), fs::canonical(root_ / "4/ZBin/etc/Quillmora.bcfg"));
  EXPECT_FALSE(drives_.resolve(R"(0:\ZBin\etc\Quillmora.bcfg)"));
  EXPECT_EQ(drives_.resolve("4:"), fs::canonical(root_ / "4"));
  EXPECT_EQ(drives_.host_root(), root_);
}

TEST_F(VfsTest, LookupIgnoresLetterCaseAsciiAndCyrillic) {
  write_host_file(root_ / "4/ZBin/etc/Quillmora.bcfg", "cfg");
  write_host_file(root_ / "0/Папка Эльфа/Звуки/Ёлка.wav", "wav");
  const fs::path wav = fs::canonical(root_ / "0/Папка Эльфа/Звуки/Ёлка.wav");

  EXPECT_EQ(drives_.read_file(R"(4:\zbin\ETC\quillmora.BCFG)"), "cfg");
  // Ё and ё lie outside the contiguous А-Я and а-я blocks of Windows-1251 (0xA8 and 0xB8, 0x10
  // apart instead of 0x20), so folding by one fixed offset would miss this pair.
  EXPECT_EQ(drives_.resolve(guest(R"(0:\ПАПКА ЭЛЬФА\звуки\ёЛКА.WAV)")), wav);
  EXPECT_EQ(drives_.resolve(guest(R"(0:\папка эльфа\ЗВУКИ\Ёлка.wav)")), wav);
  EXPECT_FALSE(drives_.resolve(guest(R"(0:\папка эльфа\ЗВУКИ\Елка.wav)"))) << "Ё and Е are different letters";
}

TEST_F(VfsTest, NewNamesKeepTheGuestSpellingBelowExistingFolders) {
  ASSERT_TRUE(fs::create_directories(root_ / "0/ZBin"));
  // The existing folder is found as ZBin although the path says zbin; only the last name is new
  // and keeps its own spelling.
  const int fd = files_.open(guest(R"(0:\zbin\Новый.TXT)"), kRewriteFlags, kRewriteMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(files_.close(fd), 0);
  // On a case-sensitive host this fails if open made a second folder called zbin instead of
  // reusing ZBin.
  EXPECT_TRUE(fs::is_regular_file(root_ / "0/ZBin/Новый.TXT"));

  ASSERT_TRUE(drives_.make_dirs(R"(0:\ZBIN\Quillmora\Cache)"));
  EXPECT_TRUE(fs::is_directory(root_ / "0/ZBin/Quillmora/Cache"));
  // Matches both folders in another case and creates the missing img on the way to the file.
  ASSERT_TRUE(drives_.write_file(R"(0:\zbin\quillmora\img\popup.png)", "png"));
  EXPECT_EQ(read_host_file(root_ / "0/ZBin/Quillmora/img/popup.png"), "png");
}

TEST_F(VfsTest, HostNamesWithoutAGuestFormAreInvisible) {
  write_host_file(root_ / "0/日本.txt", "x");
  // Two question marks would match if each unconvertible character were replaced by one; the
  // single mark below covers a replacement of the whole name.
  EXPECT_FALSE(drives_.resolve(R"(0:\??.txt)"));
  EXPECT_FALSE(drives_.resolve(R"(0:\?.txt)"));
  EXPECT_FALSE(drives_.to_guest_path(root_ / "0/日本.txt"));
}

TEST_F(VfsTest, StatTellsFilesFromFolders) {
  ASSERT_TRUE(drives_.write_file(R"(0:\ZBin\Sounds\message.wav)", "12345"));
  const auto file = drives_.stat(R"(0:\zbin\sounds\MESSAGE.wav)");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 5u);
  EXPECT_FALSE(file->is_dir);
  // A trailing backslash is accepted on a folder, while the same ending on a file makes the lookup
  // fail.
  const auto folder = drives_.stat(R"(0:\ZBin\Sounds\)");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_dir);
  EXPECT_FALSE(drives_.stat(R"(0:\ZBin\Sounds\message.wav\)")) << "a file is not a folder";
  EXPECT_FALSE(drives_.stat(R"(0:\ZBin\Sounds\missing.wav)"));
}

TEST_F(VfsTest, HostPathsTranslateBackToGuestPaths) {
  write_host_file(root_ / "4/ZBin/etc/Quillmora.bcfg", "x");
  EXPECT_EQ(drives_.to_guest_path(root_ / "4/ZBin/etc/Quillmora.bcfg"), R"(4:\ZBin\etc\Quillmora.bcfg)");
  // Nothing was written at this path, so the translation must not depend on the file existing.
  EXPECT_EQ(drives_.to_guest_path(root_ / "0/Папка/файл.txt"), guest(R"(0:\Папка\файл.txt)"));
  EXPECT_EQ(drives_.to_guest_path(root_ / "0"), R"(0:\)");
  // The root holds the drives but belongs to none of them, so it has no guest name.
  EXPECT_FALSE(drives_.to_guest_path(root_));
  EXPECT_FALSE(drives_.to_guest_path(outside_ / "x"));
  EXPECT_FALSE(drives_.to_guest_path(root_ / "7/x")) << "not a drive";
  // The path starts with the text of drive 0 but climbs out: 0/.. is the root, the next .. is
  // base_, and the rest is outside/x. Comparing prefixes without normalising would accept it.
  EXPECT_FALSE(drives_.to_guest_path(root_ / "0/../../outside/x"));
  EXPECT_FALSE(drives_.to_guest_path("/etc/passwd"));
}

TEST_F(VfsTest, SymlinksInsideTheDriveAreFollowed) {
  write_host_file(root_ / "0/ZBin/etc/a.txt", "inside");
  fs::create_directory_symlink(root_ / "0/ZBin", root_ / "0/alias");
  // The target is relative to the folder of the link, so it names 0/ZBin/etc/a.txt.
  fs::create_symlink("etc/a.txt", root_ / "0/ZBin/relative.txt");
  EXPECT_EQ(drives_.read_file(R"(0:\ALIAS\etc\a.txt)"), "inside");
  const int fd = files_.open(R"(0:\zbin\relative.txt)", kReadFlags, kReadMode, kOwner);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(read_all(fd), "inside");
}

// Every path here must fail like a missing file, for reading, for creating
// and for the setup helpers, and must leave the host untouched.
struct RefusedPath {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A std::string and not a C string, because one case carries a NUL in the middle.
  std::string path;
};

class RefusedPaths : public VfsTest, public ::testing::WithParamInterface<RefusedPath> {
 protected:
  void SetUp() override {
    write_host_file(outside_ / "passwd", "secret");
    write_host_file(root_ / "0/ZBin/etc/Quillmora.bcfg", "cfg");
    write_host_file(root_ / "4/other.txt", "drive 4");
    fs::create_directory_symlink(outside_, root_ / "0/out");
    fs::create_symlink(outside_ / "passwd", root_ / "0/passwd");
    // Counted from root/0, the two steps up reach base_, so this leads to the same outside file as
    // the absolute link above.
    fs::create_symlink("../../outside/passwd", root_ / "0/relative_passwd");
    // The target is inside the root but on another drive, which shows that staying below the root
    // is not enough.
    fs::create_symlink(root_ / "4/other.txt", root_ / "0/to_drive4.txt");
    // The target does not exist. An open that creates files and follows the link would make
    // 0/nowhere, which the entry count would reveal.
    fs::create_symlink(root_ / "0/nowhere", root_ / "0/dangling");
  }
};

TEST_P(RefusedPaths, FailLikeAMissingFile) {
  const std::string& path = GetParam().path;
  // Walks base_, so entries in both the root and the outside folder count. The iterator does not
  // follow directory links by default, so 0/out is one entry.
  const auto count_entries = [&] {
    return std::distance(fs::recursive_directory_iterator(base_), fs::recursive_directory_iterator());
  };
  const auto entries = count_entries();

  EXPECT_FALSE(drives_.resolve(path));
  EXPECT_FALSE(drives_.locate(path, true));
  EXPECT_FALSE(drives_.stat(path));
  EXPECT_EQ(files_.open(path, kReadFlags, kReadMode, kOwner), -1);
  // Checked after each open on its own, so that the reading and the creating attempt must both
  // report the same error.
  EXPECT_EQ(files_.last_error(), FileError::kNotFound);
  // These flags include create and truncate, so a path that slipped through would leave a new file
  // or empty an existing one.
  EXPECT_EQ(files_.open(path, kRewriteFlags, kRewriteMode, kOwner), -1);
  EXPECT_EQ(files_.last_error(), FileError::kNotFound);
  EXPECT_FALSE(drives_.read_file(path));
  EXPECT_FALSE(drives_.write_file(path, "overwritten"));
  EXPECT_FALSE(drives_.make_dirs(path));

  EXPECT_EQ(count_entries(), entries) << "nothing was created";
  // The entry count cannot see an overwritten or truncated file, so the contents of the link
  // targets are compared too.
  EXPECT_EQ(read_host_file(outside_ / "passwd"), "secret");
  EXPECT_EQ(read_host_file(root_ / "4/other.txt"), "drive 4");
  // A refused open must not leave a handle behind in the table.
  EXPECT_EQ(files_.open_count(), 0);
}

// Several rows would name something real if the path were cleaned up first: Dot collapses to the
// existing settings file and UpToTheOtherDrive to 4/other.txt, yet both must fail. The Nul row
// gives its length, 9, because construction from a plain C string would stop at the NUL and leave
// 0:\ZBin, an existing folder. The lambda takes the test names from the rows.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPaths,
    ::testing::Values(RefusedPath{"UpAndOut", R"(0:\..\..\etc\passwd)"},
                      RefusedPath{"UpFromAFolder", R"(0:\ZBin\..\..\x)"},
                      RefusedPath{"UpToTheOtherDrive", R"(0:\..\4\other.txt)"},
                      RefusedPath{"Dot", R"(0:\.\ZBin\etc\Quillmora.bcfg)"},
                      RefusedPath{"UnknownDrive", R"(9:\x)"},
                      RefusedPath{"DriveLetter", R"(C:\x)"},
                      RefusedPath{"HostAbsolute", "/etc/passwd"},
                      RefusedPath{"HostRelative", "0/ZBin/etc/Quillmora.bcfg"},
                      RefusedPath{"ForwardSlashAfterDrive", "0:/x"},
                      RefusedPath{"ForwardSlashInside", R"(0:\ZBin/etc\Quillmora.bcfg)"},
                      RefusedPath{"Empty", ""},
                      RefusedPath{"DriveWithoutColon", R"(0\x)"},
                      RefusedPath{"EmptyComponent", R"(0:\ZBin\\etc\Quillmora.bcfg)"},
                      RefusedPath{"Nul", std::string("0:\\ZBin\0x", 9)},
                      RefusedPath{"SymlinkedFolderOutOfTheRoot", R"(0:\out\passwd)"},
                      RefusedPath{"NewFileInASymlinkedFolderOutOfTheRoot", R"(0:\OUT\new.txt)"},
                      RefusedPath{"SymlinkedFileOutOfTheRoot", R"(0:\passwd)"},
                      RefusedPath{"RelativeSymlinkOutOfTheRoot", R"(0:\relative_passwd)"},
                      RefusedPath{"SymlinkIntoAnotherDrive", R"(0:\to_drive4.txt)"},
                      RefusedPath{"DanglingSymlink", R"(0:\dangling)"},
                      RefusedPath{"ThroughAFile", R"(0:\ZBin\etc\Quillmora.bcfg\x)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phone::vfs::testing
