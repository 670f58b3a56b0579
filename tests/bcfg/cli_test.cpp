// The bcfg commands on real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/qmagent/settings/config_data.h"
#include "tools/bcfg/cli.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class BcfgCli : public ::testing::Test {
 protected:
  BcfgCli() {
    std::string tmpl = (fs::temp_directory_path() / "bcfg-test-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    file_ = dir_ / "Quillmora.bcfg";
  }
  ~BcfgCli() override { fs::remove_all(dir_); }

  int run(std::vector<std::string> args) {
    out_.str({});
    err_.str({});
    args.insert(args.begin(), "bcfg");
    return bcfg_cli::run(args, out_, err_);
  }

  Bytes read() const {
    std::ifstream in(file_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const Bytes& bytes) const {
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  fs::path file_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(BcfgCli, NewWritesTheDefaultBlockAndCheckAcceptsIt) {
  ASSERT_EQ(run({"new", file_.string()}), 0) << err_.str();
  auto defaults = config_default_bytes();
  EXPECT_EQ(read(), Bytes(defaults.begin(), defaults.end()));
  EXPECT_EQ(run({"check", file_.string()}), 0) << out_.str();

  EXPECT_NE(run({"new", file_.string()}), 0);  // an existing file is kept
  EXPECT_NE(err_.str().find("--force"), std::string::npos);
  EXPECT_EQ(run({"new", "--force", file_.string()}), 0);
}

TEST_F(BcfgCli, SetThenGet) {
  ASSERT_EQ(run({"new", file_.string()}), 0);
  ASSERT_EQ(run({"set", file_.string(), "Email=me@mail.example", "Пароль=секрет",
                 "Инфо на Idle/Положение#2=10,20", "Оповещения/Вибрация=Нет"}),
            0)
      << err_.str();
  EXPECT_EQ(run({"get", file_.string(), "Инфо на Idle/Положение#2"}), 0);
  EXPECT_EQ(out_.str(), "10,20\n");
  EXPECT_EQ(run({"get", file_.string(), "Пароль"}), 0);
  EXPECT_EQ(out_.str(), "секрет\n");
  EXPECT_EQ(run({"get", file_.string(), "Оповещения/Вибрация"}), 0);
  EXPECT_EQ(out_.str(), "0\n");
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary left behind
}

TEST_F(BcfgCli, OneBadEditLeavesTheFileAsItWas) {
  ASSERT_EQ(run({"new", file_.string()}), 0);
  auto before = read();
  EXPECT_EQ(run({"set", file_.string(), "Email=me@mail.example", "Время обновления(мин.)=0"}), 1);
  EXPECT_NE(err_.str().find("outside the limits 1..100"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("unchanged"), std::string::npos);
  EXPECT_EQ(run({"set", file_.string(), "Email"}), 1);
  EXPECT_NE(err_.str().find("PATH=VALUE"), std::string::npos);
  EXPECT_EQ(read(), before);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(BcfgCli, ShowPrintsTheTreeByLevel) {
  ASSERT_EQ(run({"new", file_.string()}), 0);
  ASSERT_EQ(run({"set", file_.string(), "Пароль=секрет"}), 0);
  ASSERT_EQ(run({"show", file_.string()}), 0) << err_.str();
  const std::string tree = out_.str();
  EXPECT_NE(tree.find("0x0204  Время обновления(мин.) = 1  [int, 1..100]\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("0x0234  Оповещения/\n"), std::string::npos);
  EXPECT_NE(tree.find("0x0260    Вибрация = 1 \"Да\"  [select: 0 \"Нет\", 1 \"Да\"]\n"), std::string::npos);
  EXPECT_NE(tree.find("0x0488  Всплывающие сообщения/\n"), std::string::npos);  // after two closings
  EXPECT_NE(tree.find("0x0AA8    Положение#2 = 0,0  [position x,y, each 0..176]\n"), std::string::npos);
  EXPECT_NE(tree.find("0x0524    Цвет фона = 0,0,0,70  [colour r,g,b,a]\n"), std::string::npos);
  EXPECT_EQ(tree.find("секрет"), std::string::npos);  // passwords are masked
  // As every output of the phone masks a secret: neither value nor length.
  EXPECT_NE(tree.find("0x00AC  Пароль = ***  [password, length 3..127]\n"), std::string::npos) << tree;
}

TEST_F(BcfgCli, FailuresGiveAReasonAndANonZeroExit) {
  EXPECT_EQ(run({"show", (dir_ / "missing.bcfg").string()}), 1);
  EXPECT_NE(err_.str().find("missing.bcfg"), std::string::npos);
  EXPECT_EQ(run({"get", dir_.string(), "Email"}), 1);  // a folder
  EXPECT_NE(err_.str().find("not a regular file"), std::string::npos);

  ASSERT_EQ(run({"new", file_.string()}), 0);
  EXPECT_EQ(run({"get", file_.string(), "Нет такого"}), 1);
  EXPECT_NE(err_.str().find("no record"), std::string::npos);

  auto truncated = read();
  truncated.resize(3000);
  write(truncated);
  EXPECT_EQ(run({"check", file_.string()}), 1);
  EXPECT_NE(out_.str().find("3000 bytes, the settings block is 3480"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("broken record chain"), std::string::npos);
  EXPECT_EQ(run({"set", file_.string(), "Email=me@mail.example"}), 1);
  EXPECT_EQ(read(), truncated);

  EXPECT_NE(run({}), 0);
  EXPECT_NE(run({"frobnicate"}), 0);
  EXPECT_NE(run({"get", file_.string()}), 0);
}

}  // namespace
