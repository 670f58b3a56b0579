// File services as a program sees them, through the drives of the phone.
#include <gmock/gmock.h>

#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"
#include "tests/phone_fixture.h"

namespace qmtest {
namespace {

class PhoneFiles : public PhoneTest {
 protected:
  struct Outcome {
    int fd, count, length, close;
  };
  Outcome run(phone::Program& p, const std::string& path, unsigned flags, unsigned mode, int count) {
    int r = call(p, "probe_file", {guest_text(path), flags, mode, static_cast<std::uint32_t>(count)});
    std::uint32_t res = sym(p, "file_result");
    auto word = [&](int i) { return phone().memory().read<std::int32_t>(res + 4 * i); };
    if (r < 0) return {word(0), 0, 0, 0};
    return {word(0), word(1), word(2), word(3)};
  }
};

TEST_F(PhoneFiles, FlagSetsShortAndLongReads) {
  auto& p = start("phone_probe");
  const std::string path = "4:\\ZBin\\etc\\Settings.bcfg";
  EXPECT_LT(run(p, path, 0x8000, 0x80, 10).fd, 0);  // reading a missing file fails
  phone().drives().make_dirs("4:\\ZBin\\etc");

  auto w = run(p, path, 0x302, 0x180, 3481);  // creates
  EXPECT_GT(w.fd, 0);
  EXPECT_EQ(w.count, 3481);
  EXPECT_EQ(w.length, 3481);
  auto shorter = run(p, path, 0x8302, 0x80, 100);  // cuts to zero length first
  EXPECT_EQ(shorter.length, 100);

  auto r = run(p, "4:\\zbin\\ETC\\settings.BCFG", 0x8000, 0x80, 3480);  // case does not matter
  EXPECT_EQ(r.count, 100);  // a short read
  EXPECT_EQ(r.length, 100);
  run(p, path, 0x302, 0x180, 3481);
  r = run(p, path, 0x8000, 0x80, 3480);
  EXPECT_EQ(r.count, 3480);  // a long file read only as far as asked
  EXPECT_EQ(r.length, 3481);
  EXPECT_EQ(r.close, 0);
  EXPECT_EQ(phone().files().open_count(p.id), 0);
}

TEST_F(PhoneFiles, PathsNeverLeaveTheRoot) {
  auto& p = start("phone_probe");
  for (const char* path : {"0:\\..\\..\\etc\\passwd", "0:\\ZBin\\..\\..\\..\\etc\\passwd", "/etc/passwd", "7:\\x"}) {
    EXPECT_LT(run(p, path, 0x8000, 0x80, 10).fd, 0) << path;
    EXPECT_LT(run(p, path, 0x302, 0x180, 10).fd, 0) << path;
  }
  EXPECT_FALSE(fs::exists(root_.parent_path() / "etc"));
}

TEST_F(PhoneFiles, ReadOnlyAndFullDrives) {
  auto& p = start("phone_probe");
  phone().drives().make_dirs("4:\\ZBin\\etc");
  phone().drives().make_dirs("0:\\ZBin\\etc");
  phone().drives().set_read_only(4, true);
  EXPECT_LT(run(p, "4:\\ZBin\\etc\\a.bcfg", 0x302, 0x180, 10).fd, 0);
  phone().drives().set_full(0);
  auto full = run(p, "0:\\ZBin\\etc\\a.bcfg", 0x302, 0x180, 10);
  EXPECT_GT(full.fd, 0);  // opening works, the write does not
  EXPECT_EQ(full.count, -1);
  EXPECT_EQ(full.length, 0);
}

}  // namespace
}  // namespace qmtest
