// The runner's command line as a newcomer meets it: mistakes are usage
// errors (exit 2, one line, a pointer to --help) found before anything is
// set up; --version and --help say what they should, and the README's
// runner section says the same as --help.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunnerProcess;

// Checks the runner's texts from outside: usage errors, the version line and the help, and then
// the build script that records the commit. Help is cut into lines here, then into blocks under
// their headings, and each entry is looked up in the README section read from the source tree, so
// both texts have to change together. The build script is run through cmake against different
// source folders and search paths, and the C++ text it writes is matched. A final newline adds no
// empty last line, but blank lines inside the text are kept, and the help blocks end at them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

TEST_F(RunnerProcess, EveryUsageErrorExitsTwoWithOneLineBeforeAnythingIsSetUp) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // a part of the one line
  };
  const std::vector<Case> cases{
      {{"--bogus"}, "--bogus"},
      {{"--for"}, "--for"},
      {{"--for", "soon"}, "bad duration 'soon'"},
      {{"stray-argument"}, "stray-argument"},
      {{"--account", "nocolon"}, "expected EMAIL:PASSWORD"},
      {{"--account", "a@b.example:"}, "the password after ':' is empty"},
      {{"--account", ":hunter22"}, "the e-mail before ':' is empty"},
      {{"--account", "a@b.example:pw"}, "the password would be refused: text is 2 bytes"},
      {{"--account", "a@b.example:" + std::string(130, 'p')}, "the password would be refused"},
      {{"--account", "a@b.example:пароль中"}, "the password would be refused"},
      {{"--service", "10.1.1.1:80"}, "only loopback endpoints are allowed"},
      {{"--script", "/nonexistent/x.script"}, "cannot read the script"},
      // No run of no time, and the longest is named.
      {{"--for", "0"}, "--for 0: a run needs some virtual time, from 1ms up to 366 days"},
      {{"--for", "0.0001s"}, "a run needs some virtual time"},
      {{"--for", "8785h"}, "up to 366 days"},
      // An empty value is a mistake, not the default.
      {{"--for", ""}, "--for: the value is empty"},
      {{"--serve", ""}, "--serve: the value is empty"},
      {{"--gdb", ""}, "--gdb: the value is empty"},
      // What the phone's setup would refuse is refused before it.
      {{"--gdb", "10.0.0.1:5000"}, "only loopback addresses are allowed"},
      {{"--gdb", "127.0.0.1:port"}, "--gdb: bad port 'port'"},
      {{"--install", "my.prog.elf"}, "--install my.prog.elf: a program's file is NAME.elf"},
  };
  // The cases share this folder and nothing removes it between them, since no case may create it.
  // One that did would make the later ones fail as well.
  const auto root = dir_ / "root";
  for (const auto& c : cases) {
    auto args = c.args;
    // The root goes in front so that the case's own arguments stay last. With {"--for"} the
    // command line ends there and the value is truly missing; placed after it, "--root" could be
    // taken for the value.
    args.insert(args.begin(), {"--root", root.string()});
    auto o = run(args);
    const std::string shown = c.args.front() + (c.args.size() > 1 ? " " + c.args[1].substr(0, 20) : "");
    EXPECT_EQ(o.status, 2) << shown << ": " << o.err;
    const auto lines = lines_of(o.err);
    // Stops the test here unless there is exactly one line, because the checks below read
    // lines[0].
    ASSERT_EQ(lines.size(), 1u) << shown << ": " << o.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    // A search backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(lines[0].rfind("qmphone: ", 0), 0u) << lines[0];
    // An unreadable script is a problem with a file and not with how the options are used, so its
    // line needs no pointer to the help.
    if (c.args.front() != "--script") {
      EXPECT_NE(lines[0].find("see qmphone --help"), std::string::npos) << lines[0];
    }
    // Nothing was set up: no phone, no root folder, and no password shown.
    EXPECT_TRUE(o.out.empty()) << shown << ": " << o.out;
    EXPECT_FALSE(fs::exists(root)) << shown;
    EXPECT_EQ(o.err.find("hunter22"), std::string::npos);
  }
}

TEST_F(RunnerProcess, VersionNamesTheCommitItWasBuiltFrom) {
  auto o = run({"--version"});
  EXPECT_EQ(o.status, 0) << o.err;
  // The whole output has to match, final newline included, so an extra line fails. "qmphone 1.2,
  // built from commit 0123456789ab (with local changes)" is one accepted form.
  const std::regex form(
      "qmphone [0-9]+(\\.[0-9]+)*, built from (commit [0-9a-f]{12}( \\(with local changes\\))?|"
      "an unknown commit \\(no git checkout\\))\n");
  EXPECT_TRUE(std::regex_match(o.out, form)) << o.out;
}

// The lines of --help between a heading and the next blank line.
std::vector<std::string> help_block(const std::string& help, const std::string& heading) {
  // The heading is matched as a prefix and is not part of the result. Without such a heading the
  // result is empty.
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : lines_of(help)) {
    if (l.rfind(heading, 0) == 0) in = true;
    else if (in && l.empty()) break;
    else if (in) out.push_back(l);
  }
  return out;
}

// Finds the README from this source file's path as compiled in, two levels up, so the source tree
// has to be where it was at build time. The result is empty when the heading is missing.
std::string readme_runner_section() {
  const auto readme = fs::path(__FILE__).parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto begin = text.find("## The runner: qmphone");
  const auto end = text.find("\n## ", begin + 1);
  // Has to come before the cut, since substr throws for a start past the end. A missing next
  // heading needs no such check: the length is then larger than what is left, and the section runs
  // to the end of the file.
  if (begin == std::string::npos) return {};
  std::string section = text.substr(begin, end - begin);
  // Table cells escape their pipes.
  for (auto at = section.find("\\|"); at != std::string::npos; at = section.find("\\|", at)) section.erase(at, 1);
  return section;
}

TEST_F(RunnerProcess, HelpListsExitCodesAndActionsAndTheReadmeSaysTheSame) {
  auto o = run({"--help"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string& help = o.out;
  const std::string readme = readme_runner_section();
  ASSERT_FALSE(readme.empty());

  // Exit codes: 0 to 3 each on its line, and the signals'.
  const auto codes = help_block(help, "Exit status:");
  std::set<std::string> listed;
  for (const auto& l : codes) {
    std::smatch m;
    // The code ends at the first run of two or more spaces, so "130, 143" stays one entry in spite
    // of its single space. The description after it has to stand in the README word for word, in
    // the cell next to the code.
    ASSERT_TRUE(std::regex_match(l, m, std::regex("  ([0-9, ]+?)  +(\\S.*)"))) << l;
    listed.insert(m[1]);
    EXPECT_NE(readme.find("| " + m[1].str() + " | " + m[2].str()), std::string::npos)
        << "README lacks exit status " << m[1] << " as --help says it: " << m[2];
  }
  for (const char* code : {"0", "1", "2", "3", "130, 143"}) EXPECT_TRUE(listed.contains(code)) << code;

  // Actions: one line each, every verb, and each in the README's table.
  const auto actions = help_block(help, "Script actions");
  std::set<std::string> verbs;
  for (const auto& l : actions) {
    std::smatch m;
    // Words joined by single spaces form the action, and two or more spaces end it: "  shot NAME
    // text" gives "shot NAME".
    ASSERT_TRUE(std::regex_match(l, m, std::regex("  (\\S+( \\S+)*)  +\\S.*"))) << l;
    // Keeps the first word alone, so several forms of one verb count once. An action of a single
    // word is kept whole, as the missing space makes the length run to the end.
    verbs.insert(m[1].str().substr(0, m[1].str().find(' ')));
    EXPECT_NE(readme.find("| `" + m[1].str() + "` |"), std::string::npos) << "README lacks the action " << m[1];
  }
  // Compares whole sets, so a verb added to the help fails here until it is listed, just as a
  // removed one does.
  EXPECT_EQ(verbs, (std::set<std::string>{"key", "start", "network", "drive", "peer", "edit", "ipc", "shot", "record"}));
  EXPECT_NE(help.find("README.md"), std::string::npos);
  EXPECT_NE(help.find("up to 366 days"), std::string::npos) << "--help names the longest run";

  // Options: each of --help in the README's table, and no other there.
  std::set<std::string> help_options, readme_options;
  for (const auto& l : lines_of(help)) {
    std::smatch m;
    // Takes lower-case letters only: an option with a hyphen inside its name would be cut at that
    // hyphen, here and in the README pattern below alike.
    if (std::regex_search(l, m, std::regex("^  (-h,)?(--[a-z]+)"))) help_options.insert(m[2]);
  }
  // Wants the dashes of a long option right after the backtick. The row that begins with `-h` does
  // not fit, so it is checked by itself and --help is added by hand.
  const std::regex row("\\n\\| `(--[a-z]+)");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator(); ++it)
    readme_options.insert((*it)[1]);
  EXPECT_EQ(readme.find("| `-h`, `--help` |") != std::string::npos, true);
  readme_options.insert("--help");
  EXPECT_EQ(help_options, readme_options);
  // A floor, because two sets that both came out too short could still be equal.
  EXPECT_GE(help_options.size(), 14u);
}

}  // namespace

namespace {

// Runs `cmake` from PATH (found here) with its own PATH set to `path`.
int run_cmake_script(const std::vector<std::string>& args, const std::string& path) {
  std::string cmake;
  const std::string search = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Takes the first executable match, as a shell would. The bound includes the end of the string,
  // so an empty last entry is looked at too, and the step past the colon ends the loop.
  for (std::size_t at = 0; at <= search.size();) {
    auto colon = search.find(':', at);
    if (colon == std::string::npos) colon = search.size();
    const auto candidate = fs::path(search.substr(at, colon - at)) / "cmake";
    if (cmake.empty() && access(candidate.c_str(), X_OK) == 0) cmake = candidate.string();
    at = colon + 1;
  }
  // The same value as for a cmake that did not exit normally; callers expect 0, so both count as
  // failures.
  if (cmake.empty()) return -1;
  std::vector<std::string> all{cmake};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, which must not change from here until the process
  // is started.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env_path = "PATH=" + path;
  // PATH is the child's whole environment, so nothing else set for the tests can influence how the
  // script finds git.
  char* env[] = {env_path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // If the start fails, this value stays. Its low seven bits are all set, which WIFEXITED does not
  // take for a normal exit, so the function returns -1.
  int status = -1;
  if (posix_spawn(&pid, cmake.c_str(), &actions, nullptr, argv.data(), env) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RunnerProcess, TheBuildFindsTheCommitOrSaysItIsUnknown) {
  const auto source = fs::path(__FILE__).parent_path().parent_path();
  const auto script = source / "tools" / "command_line" / "write_commit.cmake";
  const auto not_a_checkout = dir_ / "plain";
  fs::create_directories(not_a_checkout);
  const std::string usual_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    const char* name;
    fs::path source_dir;
    std::vector<std::string> extra;  // more definitions for the script; "PATH": a PATH without git
    const char* commit;              // the pattern of the commit text
  };
  const Case cases[] = {
      {"this checkout", source, {}, "commit [0-9a-f]{12}( \\(with local changes\\))?"},
      {"not a checkout", not_a_checkout, {}, "an unknown commit \\(no git checkout\\)"},
      {"git not on the build's PATH", source, {"PATH"}, "an unknown commit \\(no git checkout\\)"},
      {"git not runnable", source, {"-DGIT_EXECUTABLE=" + (dir_ / "no-such-git").string()},
       "an unknown commit \\(no git checkout\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cases that need this checkout are skipped; the one with a plain folder runs
    // everywhere.
    if (c.source_dir == source && !fs::exists(source / ".git")) continue;  // a copy without its history
    const auto output = dir_ / "build_commit.cpp";
    // The cases write to the same file, so a result left by the one before must not be matched in
    // place of a new one.
    fs::remove(output);
    std::vector<std::string> args{"-DSOURCE_DIR=" + c.source_dir.string(), "-DOUTPUT=" + output.string()};
    // "PATH" is a mark for this loop and not an argument: it selects the empty folder as the
    // search path and is kept out of cmake's command line.
    const bool no_git_on_path = !c.extra.empty() && c.extra[0] == "PATH";
    if (!no_git_on_path) args.insert(args.end(), c.extra.begin(), c.extra.end());
    // cmake applies definitions only to a script named after them, so -P has to follow every -D.
    args.insert(args.end(), {"-P", script.string()});
    fs::create_directories(dir_ / "empty-path");
    ASSERT_EQ(run_cmake_script(args, no_git_on_path ? (dir_ / "empty-path").string() : usual_path), 0);
    const std::string text = slurp(output);
    // The pattern is pasted in without a group, so a | outside parentheses in a case would split
    // the whole expression. The closing quote makes sure nothing follows the commit text.
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("kBuildCommit = \"") + c.commit + "\";"))) << text;
  }
}

}  // namespace
