// The agent's settings at start: the file on drive 4, else drive 0, written
// from the compiled-in block when missing or of the wrong size, loaded
// unchanged when it has the block's size.
#include <gmock/gmock.h>

#include "phone/lib/bcfg/le_bytes.h"
#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;

class SettingsFile : public AgentTest {
 protected:
  std::int32_t i32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return phone::bcfg::read_i32(bytes, at);
  }
};

TEST_F(SettingsFile, MissingFileIsWrittenToDrive4FromTheDefaults) {
  start_agent();
  auto file = read_bytes(kDrive4Settings);
  ASSERT_EQ(file.size(), kBlockSize);
  EXPECT_EQ(file, default_settings());
  EXPECT_FALSE(phone().drives().read_file(kDrive0Settings));

  // Values at the offsets other code relies on.
  EXPECT_EQ(i32_at(file, 0x28C), 1);   // USE_VIBRA
  EXPECT_EQ(i32_at(file, 0x828), 30);  // RECONNECT_TIMEOUT
  EXPECT_EQ(i32_at(file, 0xD68), 0);   // groups_y
  EXPECT_EQ(i32_at(file, 0x204 + 44), 1);  // TIMEOUT
  // Record 9's label fills its 32 bytes with no terminator; min follows.
  std::string label(file.begin() + 0x330 + 4, file.begin() + 0x330 + 36);
  EXPECT_EQ(label, phone::utf8_to_cp1251("Продолжительность вибраций(сек.)"));
  EXPECT_EQ(i32_at(file, 0x330 + 36), 1);
  EXPECT_EQ(i32_at(file, 0x330 + 40), 100);
  // The folder default, NUL-filled to the end of its field.
  std::string folder(file.begin() + 0x158 + 44, file.begin() + 0x158 + 44 + 128);
  EXPECT_EQ(folder, std::string("0:\\ZBin\\Quillmora\\") + std::string(128 - 18, '\0'));
  // The two closing markers in a row, and the last one ending the block.
  EXPECT_THAT((std::vector<std::int32_t>{i32_at(file, 0x430), i32_at(file, 0x45C), i32_at(file, 0xD6C),
                                         i32_at(file, 0xD6C + 36)}),
              ElementsAre(9, 9, 9, 0));
}

TEST_F(SettingsFile, FilesOfAnyOtherSizeAreRewrittenWithTheBlock) {
  for (std::size_t size : {std::size_t{0}, kBlockSize - 1, kBlockSize + 1, std::size_t{10000}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> junk(size, 0x5A);
    write_bytes(kDrive4Settings, junk);
    auto& p = start_agent();
    EXPECT_EQ(read_bytes(kDrive4Settings), default_settings());
    // The defaults have no e-mail: the rewritten file goes to the editor.
    EXPECT_EQ(events_of("editor").back(), "settings editor opened 4:\\ZBin\\etc\\Quillmora.bcfg");
    EXPECT_FALSE(p.live);
  }
  EXPECT_THAT(fault_texts(), ::testing::IsEmpty());
}

TEST_F(SettingsFile, BlockSizedFileIsLoadedUnchecked) {
  // Out-of-range values and a text without a terminator are taken as they
  // are, except that every text value ends inside its field.
  auto bytes = settings_with(account_settings());
  phone::bcfg::write_i32(bytes, 0x204 + 44, 0);  // TIMEOUT 0, below its limit
  std::fill(bytes.begin() + 0x158 + 44, bytes.begin() + 0x158 + 44 + 128, 'f');
  write_bytes(kDrive4Settings, bytes);
  phone().data_connection().set_available(false);
  start_agent();
  EXPECT_EQ(int_global("TIMEOUT"), 0);
  EXPECT_EQ(text_of("email"), kEmail);
  EXPECT_EQ(text_of("folder_name"), std::string(127, 'f'));
  EXPECT_EQ(read_bytes(kDrive4Settings), bytes);  // the file itself stays
  EXPECT_EQ(phone().memory().read_text(global<std::uint32_t>(agent(), "successed_config_filename")),
            kDrive4Settings);
}

TEST_F(SettingsFile, Drive0IsUsedOnlyWhenDrive4CanNeitherLoadNorWrite) {
  write_settings(account_settings(), kDrive0Settings);
  phone().data_connection().set_available(false);
  phone().drives().set_read_only(4, true);
  start_agent();
  EXPECT_EQ(text_of("email"), kEmail);
  EXPECT_EQ(phone().memory().read_text(global<std::uint32_t>(agent(), "successed_config_filename")),
            kDrive0Settings);
  EXPECT_FALSE(phone().drives().read_file(kDrive4Settings));
}

TEST_F(SettingsFile, NeitherDriveUsableLeavesTheDefaultsAndAnEmptyPath) {
  phone().drives().set_present(4, false);
  phone().drives().set_read_only(0, true);
  auto& p = start_agent();
  // The empty path goes to ExecuteFile, which has nothing to open it with.
  EXPECT_THAT(events_of("file"), ElementsAre("no handler for \"\""));
  EXPECT_TRUE(events_of("editor").empty());
  EXPECT_FALSE(phone().drives().read_file(kDrive0Settings));
  EXPECT_FALSE(p.live);
  EXPECT_THAT(fault_texts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qmtest
