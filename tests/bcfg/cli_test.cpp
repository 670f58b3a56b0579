// The bcfg commands on real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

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

// Runs the bcfg commands inside the test process on files in a fresh temporary folder and compares
// exit codes, captured output and the bytes on disk. A test makes its starting file with "new",
// then edits, links or damages it. Each run call replaces the captured output and error text, so a
// test looks at them before its next command. Where a write has to fail, run_restricted runs the
// command in a forked child and brings back only the exit code and the error text.
class BcfgCli : public ::testing::Test {
 protected:
  BcfgCli() {
    // mkdtemp writes the final name over the X's, so it needs a writable string of its own.
    std::string tmpl = (fs::temp_directory_path() / "bcfg-test-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    file_ = dir_ / "Quillmora.bcfg";
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the looping links one
  // test leaves behind are no obstacle.
  ~BcfgCli() override { fs::remove_all(dir_); }

  int run(std::vector<std::string> args) {
    out_.str({});
    err_.str({});
    // The command reads its arguments as a program does, with its own name first; callers pass
    // only what follows it.
    args.insert(args.begin(), "bcfg");
    return bcfg_cli::run(args, out_, err_);
  }

  Bytes read() const {
    std::ifstream in(file_, std::ios::binary);
    // A file that cannot be opened gives an empty result, which fails a comparison with a real
    // block.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const Bytes& bytes) const {
    // Opening truncates the file, so a shorter block fully replaces a longer one. The unnamed
    // stream closes at the end of the statement, so the bytes are on disk before the next command
    // reads them.
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::size_t files_in_dir() const { return files_in(dir_); }
  static std::size_t files_in(const fs::path& dir) {
    // Counts direct entries only: a subfolder or a symbolic link is one entry, whatever lies
    // behind it.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  // How a write is made to fail in run_restricted.
  enum class Restriction { kNone, kFileSizeLimit };

  // The command in a child process that cannot override file permissions
  // (tests may run as root, for whom a read-only folder is no obstacle),
  // with an optional limit that cuts any write past 100 bytes short.
  int run_restricted(std::vector<std::string> args, Restriction r) {
    args.insert(args.begin(), "bcfg");
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    // Dropping root and lowering the hard size limit cannot be undone in the same process, so only
    // a child takes them on.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // The group goes first, because after the user ID has changed the process may no longer
      // change its group. Setting the real, effective and saved IDs leaves no way back to root.
      // Exit codes 98 and 99 keep a failed setup apart from the 1 the tests expect, and _exit
      // skips the exit handlers inherited from the test program.
      if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        ::_exit(99);
      if (r == Restriction::kFileSizeLimit) {
        // By default this signal kills the process, and then no reason could be reported.
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
      }
      std::ostringstream out, err;
      const int code = bcfg_cli::run(args, out, err);
      const auto text = err.str();
      // The file size limit does not apply to a pipe, so the message gets through even when the
      // command's own write was cut short.
      [[maybe_unused]] const auto written = ::write(pipe_fds[1], text.data(), text.size());
      ::_exit(code);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char chunk[512];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
    // end comes only because the parent has closed its own copy of the write end.
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only the error text is replaced; out_ still holds the output of the last run call.
    err_.str(text);
    // A child killed by a signal gives -1, which no test takes for a command's exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  // The findings of check go to the normal output, not the error stream, so that is what a failure
  // prints.
  EXPECT_EQ(run({"check", file_.string()}), 0) << out_.str();

  EXPECT_NE(run({"new", file_.string()}), 0);  // an existing file is kept
  EXPECT_NE(err_.str().find("--force"), std::string::npos);
  EXPECT_EQ(run({"new", "--force", file_.string()}), 0);
}

TEST_F(BcfgCli, SetThenGet) {
  ASSERT_EQ(run({"new", file_.string()}), 0);
  // One command carries four kinds of edit: plain text, Cyrillic text, the second of several equal
  // labels, and a selection given by its item text.
  ASSERT_EQ(run({"set", file_.string(), "Email=me@mail.example", "Пароль=секрет",
                 "Инфо на Idle/Положение#2=10,20", "Оповещения/Вибрация=Нет"}),
            0)
      << err_.str();
  EXPECT_EQ(run({"get", file_.string(), "Инфо на Idle/Положение#2"}), 0);
  EXPECT_EQ(out_.str(), "10,20\n");
  EXPECT_EQ(run({"get", file_.string(), "Пароль"}), 0);
  EXPECT_EQ(out_.str(), "секрет\n");
  EXPECT_EQ(run({"get", file_.string(), "Оповещения/Вибрация"}), 0);
  // get prints the index of a selection, not its text: "Нет" is item 0.
  EXPECT_EQ(out_.str(), "0\n");
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary left behind
}

TEST_F(BcfgCli, OneBadEditLeavesTheFileAsItWas) {
  ASSERT_EQ(run({"new", file_.string()}), 0);
  auto before = read();
  // The first edit alone would be accepted. The second is below the minimum of 1, and then neither
  // may reach the file.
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
  // The expected text runs from the offset to the line break, so indentation and limits are
  // compared too. A record inside a level is indented by two more spaces.
  EXPECT_NE(tree.find("0x0204  Время обновления(мин.) = 1  [int, 1..100]\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("0x0234  Оповещения/\n"), std::string::npos);
  EXPECT_NE(tree.find("0x0260    Вибрация = 1 \"Да\"  [select: 0 \"Нет\", 1 \"Да\"]\n"), std::string::npos);
  // The closing markers at 0x430 and 0x45C stand before this record. The second finds no open
  // level, and the label must still appear at the top level.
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

}

// Every mistake on the command line is one line and status 2, as for the
// other tools; --help names the statuses and no parser types.
TEST_F(BcfgCli, UsageErrorsExitTwoInOneLineAndHelpAndVersionExitZero) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;  // on stdout for 0, else on stderr
  } cases[] = {
      {{}, 2, "bcfg: a subcommand is required: show, get, set, new or check (see bcfg --help)\n"},
      {{"--bogus"}, 2, "bcfg: The following argument was not expected: --bogus (see bcfg --help)\n"},
      {{"frobnicate"}, 2, "frobnicate"},
      {{"get", "some.bcfg"}, 2, "PATH is required"},
      {{"show", "a.bcfg", "b.bcfg"}, 2, "b.bcfg"},
      {{"new", "--forse", "a.bcfg"}, 2, "--forse"},
      {{"--version"}, 0, "bcfg 0."},
      {{"--help"}, 0, "Exit status:\n  0  done"},
      {{"set", "--help"}, 0, "PATH=VALUE, one or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(run(c.args), c.status);
    const std::string text = c.status == 0 ? out_.str() : err_.str();
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    if (c.status != 0) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_EQ(text.find("A subcommand is required"), std::string::npos) << text;
    }
    for (const char* type : {" TEXT", " UINT", " INT"}) EXPECT_EQ(out_.str().find(type), std::string::npos) << out_.str();
  }
  EXPECT_EQ(files_in_dir(), 0u) << "a usage error writes nothing";
}

TEST_F(BcfgCli, SetOnALinkWritesThroughToItsTargetAndTheLinkStays) {
  // A link beside the target, one into another folder, and a chain.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link path (in dir_), what it points to
    std::string target;                                      // the real file, in dir_
  };
  const std::vector<Case> cases{
      {"relative, same folder", {{"link.bcfg", "real.bcfg"}}, "real.bcfg"},
      {"absolute, other folder", {{"link.bcfg", "@/other/real.bcfg"}}, "other/real.bcfg"},
      {"relative, other folder", {{"link.bcfg", "other/real.bcfg"}}, "other/real.bcfg"},
      {"a chain of two", {{"link.bcfg", "other/hop.bcfg"}, {"other/hop.bcfg", "../real.bcfg"}}, "real.bcfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    // The reset removed dir_ as well, so this makes both folders again.
    fs::create_directories(dir_ / "other");
    const auto target = dir_ / c.target;
    ASSERT_EQ(run({"new", target.string()}), 0) << err_.str();
    // Narrower than the usual mode of a new file, so a replacement that did not take over the old
    // mode would show up below.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& [link, to] : c.links) {
      // "@/" stands for dir_, whose name is known only at run time. Both characters are cut,
      // because joining a path that starts with a slash would discard dir_.
      const std::string where = to.front() == '@' ? (dir_ / to.substr(2)).string() : to;
      // A relative target counts from the folder of the link itself, hence "../real.bcfg" for the
      // hop in "other". A link may be made before its target exists, as the first one of the chain
      // is.
      fs::create_symlink(where, dir_ / link);
    }
    const auto link = dir_ / c.links.front().first;

    ASSERT_EQ(run({"set", link.string(), "Email=through@mail.example"}), 0) << err_.str();
    for (const auto& [path, to] : c.links) {
      // symlink_status looks at the link itself; status would follow it and report a regular file.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / path))) << path;
    }
    // The stored text has to be the same, so a relative link may not turn into an absolute one.
    EXPECT_EQ(fs::read_symlink(link).string(),
              c.links.front().second.front() == '@' ? (dir_ / c.links.front().second.substr(2)).string()
                                                    : c.links.front().second);
    ASSERT_EQ(run({"get", target.string(), "Email"}), 0);
    EXPECT_EQ(out_.str(), "through@mail.example\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Only the files the case made: no temporary left in either folder.
    EXPECT_EQ(files_in(dir_) + files_in(dir_ / "other"), c.links.size() + 2);
  }
  // A link that loops is refused with a reason, and nothing is written.
  fs::create_symlink("loop-b.bcfg", dir_ / "loop-a.bcfg");
  // The two links point at each other, so following them never reaches a file.
  fs::create_symlink("loop-a.bcfg", dir_ / "loop-b.bcfg");
  EXPECT_EQ(run({"new", "--force", (dir_ / "loop-a.bcfg").string()}), 1);
  EXPECT_NE(err_.str().find("symbolic links"), std::string::npos) << err_.str();
}

TEST_F(BcfgCli, AFailedWriteLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    bool through_link;  // the file is reached through a link in a writable folder
    bool read_only_folder;
    Restriction restriction;
    const char* reason;
  };
  const Case cases[] = {
      {"read-only folder", false, true, Restriction::kNone, "cannot create a temporary file"},
      {"read-only folder of a link's target", true, true, Restriction::kNone, "cannot create a temporary file"},
      {"the write cut short", false, false, Restriction::kFileSizeLimit, "cannot write"},
      {"the write through a link cut short", true, false, Restriction::kFileSizeLimit, "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    const auto folder = dir_ / "target";
    fs::create_directories(folder);
    const auto file = folder / "Quillmora.bcfg";
    ASSERT_EQ(run({"new", file.string()}), 0);
    ASSERT_EQ(run({"set", file.string(), "Email=before@mail.example"}), 0);
    // read() looks directly in dir_, while this file lies one folder deeper, so it is read here by
    // hand.
    std::ifstream in(file, std::ios::binary);
    const Bytes before(std::istreambuf_iterator<char>(in), {});
    in.close();
    const auto link = dir_ / "link.bcfg";
    // The link's own folder stays writable. A temporary created there would succeed, so the
    // expected failure shows that it is created beside the target.
    if (c.through_link) fs::create_symlink(file, link);
    // Everyone may read and pass; only the owner of a writable folder writes.
    fs::permissions(dir_, fs::perms::all);
    // Reading and entering remain allowed, so the command can load the settings and fails only
    // when it creates the temporary.
    fs::permissions(folder, c.read_only_folder ? fs::perms::owner_read | fs::perms::owner_exec |
                                                     fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec
                                               : fs::perms::all);
    // The file itself is writable by everyone, so overwriting it in place would work even in the
    // read-only folder; the unchanged bytes show that this does not happen.
    fs::permissions(file, fs::perms::all);

    const auto edited = c.through_link ? link : file;
    EXPECT_EQ(run_restricted({"set", edited.string(), "Email=after@mail.example"}, c.restriction), 1);
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
    // Without write permission on the folder, a user other than root could not delete its contents
    // in the next reset or in the destructor.
    fs::permissions(folder, fs::perms::all);
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(again), {}), before);
    EXPECT_EQ(files_in(folder), 1u);  // the temporary is gone
    if (c.through_link) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    }
  }
}

}  // namespace
