// --profile and --coverage as a user reads them: the callgrind file through
// callgrind_annotate, the lcov tracefile through lcov and genhtml, with the
// costs checked against --stats and a program of known shape, and the lines
// against what the script made the program do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;

struct ToolOutcome {
  int status = -1;
  std::string out;
};

// Another tool on a file the runner wrote, bounded in time.
ToolOutcome run_tool(const std::string& command) {
  ToolOutcome o;
  // Standard error is joined to the output, so a caller can search out for a tool's warnings as
  // well. A tool that hangs is ended by timeout with status 124, which fails the callers' check
  // for 0.
  FILE* pipe = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
  if (!pipe) return o;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) o.out.append(buf, n);
  // The pipe is read to its end first. Closing it earlier could end a tool that is still writing
  // and spoil its status.
  const int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// A callgrind file read as its format says: compressed names, self costs,
// and calls=N followed by the call's inclusive cost.
struct Callgrind {
  struct Call {
    std::uint64_t calls = 0, inclusive = 0;
  };
  std::map<std::string, std::uint64_t> by_object;   // object file stem: instructions
  std::map<std::string, std::uint64_t> by_function;  // function: own instructions
  std::map<std::string, std::map<std::string, std::uint64_t>> by_position;  // function: instruction: times
  std::map<std::pair<std::string, std::string>, Call> calls;
  std::uint64_t totals = 0;

  explicit Callgrind(const std::string& text) {
    // Names by kind, then by number. A name is written in full once, as in "(3) main", and later
    // as "(3)" alone. Objects, files and functions are numbered separately, so the same number may
    // stand for a different name in each kind.
    std::map<std::string, std::map<std::string, std::string>> names;
    auto name = [&](const std::string& kind, const std::string& v) {
      static const std::regex compressed(R"(\((\d+)\)(?: (.*))?)");
      std::smatch m;
      if (!std::regex_match(v, m, compressed)) return v;
      if (m[2].matched) names[kind][m[1]] = m[2];
      return names[kind][m[1]];
    };
    std::string object, fn, callee;
    std::uint64_t pending = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      auto value = [&](std::size_t at) { return line.substr(at); };
      // The stem turns a path ending in qmagent.elf into qmagent, the form --stats prints. In the
      // branches below, the file names and the called object are looked up with the result
      // dropped: such a line may be the one that defines a number, and a later line may use the
      // number alone.
      if (line.rfind("ob=", 0) == 0) object = fs::path(name("ob", value(3))).stem().string();
      else if (line.rfind("cob=", 0) == 0) name("ob", value(4));
      else if (line.rfind("fl=", 0) == 0 || line.rfind("fi=", 0) == 0 || line.rfind("fe=", 0) == 0) name("fl", value(3));
      else if (line.rfind("cfl=", 0) == 0 || line.rfind("cfi=", 0) == 0) name("fl", value(4));
      else if (line.rfind("fn=", 0) == 0) fn = name("fn", value(3));
      else if (line.rfind("cfn=", 0) == 0) callee = name("fn", value(4));
      else if (line.rfind("calls=", 0) == 0) pending = std::stoull(value(6));
      else if (line.rfind("totals: ", 0) == 0) totals = std::stoull(value(8));
      else if (line.rfind("0x", 0) == 0) {
        std::istringstream fields(line);
        std::string pos;
        long source_line = 0;
        std::uint64_t cost = 0;
        fields >> pos >> source_line >> cost;
        // The cost line right after calls= belongs to the call and covers everything below it;
        // other cost lines are the function's own. With calls=3 and then a cost of 300, the edge
        // gains 3 calls and 300 instructions, and the function itself gains nothing. Clearing
        // pending returns the next line to own cost. Mixing the two would count the callees'
        // instructions twice.
        if (pending) {
          auto& c = calls[{fn, callee}];
          c.calls += pending;
          c.inclusive += cost;
          pending = 0;
        } else {
          by_object[object] += cost;
          by_function[fn] += cost;
          by_position[fn][pos] += cost;
        }
      }
    }
  }
};

// "qmphone: stats NAME (#N): 123 guest instructions", summed by name.
std::map<std::string, std::uint64_t> stats_of(const std::string& out) {
  std::map<std::string, std::uint64_t> sums;
  // The pattern stops before a plural s, so "1 guest instruction" matches too. A program with
  // several #N entries gets one sum, as the profile has one total per object.
  static const std::regex line(R"(qmphone: stats (\S+) \(#\d+\): (\d+) guest instruction)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    sums[(*it)[1]] += std::stoull((*it)[2]);
  return sums;
}

// The number of the first line of `file` that holds `text`.
int line_of(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.find(text) != std::string::npos) return n;
  }
  // Lines count from 1, so 0 can only mean that the text was not found or the file could not be
  // read.
  return 0;
}

class ProfileAndCoverage : public qmtest::RunnerProcess {
 protected:
  static std::string image(const std::string& name) { return (fs::path(QM_IMAGE_DIR) / (name + ".elf")).string(); }
  static fs::path hello_source() { return fs::path(QM_SOURCE_DIR) / "examples/hello/hello.cpp"; }

  // The lcov records of one source file: DA line -> count, FNDA name -> count.
  struct Record {
    std::map<int, std::uint64_t> lines;
    std::map<std::string, std::uint64_t> functions;
  };
  static Record record_of(const std::string& info, const fs::path& source) {
    Record r;
    bool in = false;
    std::istringstream text(info);
    for (std::string line; std::getline(text, line);) {
      // An SF line opens a source file's record, and the flag holds until the next SF line. The
      // paths are compared as written, with no resolving of links or dots, so the source must be
      // spelled as the runner spells it.
      if (line.rfind("SF:", 0) == 0) in = fs::path(line.substr(3)) == source;
      if (!in) continue;
      if (line.rfind("DA:", 0) == 0) {
        const auto comma = line.find(',');
        r.lines[std::stoi(line.substr(3, comma - 3))] = std::stoull(line.substr(comma + 1));
      } else if (line.rfind("FNDA:", 0) == 0) {
        const auto comma = line.find(',');
        r.functions[line.substr(comma + 1)] = std::stoull(line.substr(5, comma - 5));
      }
    }
    return r;
  }
};

TEST_F(ProfileAndCoverage, DemoProfileMatchesStatsAndCallgrindAnnotateReadsIt) {
  const auto profile = dir_ / "demo.callgrind";
  auto o = run({"--script", (fs::path(QM_SOURCE_DIR) / "examples/demo.script").string(), "--for", "10m", "--stats",
                "--profile", profile.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const auto stats = stats_of(o.out);
  ASSERT_EQ(stats.size(), 2u) << o.out;
  const Callgrind cg(slurp(profile));
  std::uint64_t all = 0;
  for (const auto& [program, instructions] : stats) {
    // A program absent from the profile counts as 0, so it shows up as a mismatch under its name
    // instead of an exception from at().
    EXPECT_EQ(cg.by_object.count(program) ? cg.by_object.at(program) : 0, instructions) << program;
    all += instructions;
  }
  EXPECT_EQ(cg.totals, all);
  // Every instruction is inside one call from the phone.
  std::uint64_t from_phone = 0;
  for (const auto& [edge, call] : cg.calls)
    if (edge.first == "<phone>") from_phone += call.inclusive;
  EXPECT_EQ(from_phone, all);

  const auto annotated = run_tool("callgrind_annotate " + profile.string());
  ASSERT_EQ(annotated.status, 0) << annotated.out;
  // callgrind_annotate groups digits with commas, while std::to_string does not, so the commas go
  // before the comparison.
  auto digits = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    return s;
  };
  EXPECT_NE(digits(annotated.out).find(std::to_string(all) + " (100.0%)  PROGRAM TOTALS"), std::string::npos)
      << annotated.out;
  // Functions by their source files.
  EXPECT_NE(annotated.out.find("programs/qmagent/agent/dispatch.cpp:nsd_onmessage"), std::string::npos)
      << annotated.out;
  EXPECT_EQ(annotated.out.find("WARNING"), std::string::npos) << annotated.out;
}

TEST_F(ProfileAndCoverage, KnownHotFunctionComesFirstWithItsCalls) {
  const auto profile = dir_ / "probe.callgrind";
  const auto script = write("probe.script", "0s start profile_probe\n");
  auto o = run({"--programs", "none", "--install", image("profile_probe"), "--script", script.string(), "--for", "1s",
                "--profile", profile.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const Callgrind cg(slurp(profile));
  struct Edge {
    const char* caller;
    const char* callee;
    std::uint64_t calls;
  };
  // The fold edges describe one recursion: gather makes the outermost call, fold(4), and that
  // leads to four more, fold(3) down to fold(0).
  const std::vector<Edge> edges = {{"<phone>", "main", 1}, {"main", "gather", 1}, {"gather", "spin", 3},
                                   {"gather", "light", 1},   {"gather", "relay", 1}, {"relay", "spin", 1},
                                   {"gather", "fold", 1},    {"fold", "fold", 4}};
  for (const Edge& e : edges) {
    auto it = cg.calls.find({e.caller, e.callee});
    ASSERT_NE(it, cg.calls.end()) << e.caller << " -> " << e.callee;
    EXPECT_EQ(it->second.calls, e.calls) << e.caller << " -> " << e.callee;
  }
  // Together with the loop above, the equal size rules out any edge that is not in the list.
  EXPECT_EQ(cg.calls.size(), edges.size());
  // Inclusive costs: a leaf's is its own; a caller's its own and its
  // callees'. The tail call returns with relay; the outermost fold holds
  // every fold below it.
  const auto& fns = cg.by_function;
  const auto& calls = cg.calls;
  EXPECT_EQ(calls.at({"relay", "spin"}).inclusive + calls.at({"gather", "spin"}).inclusive, fns.at("spin"));
  // Costs must follow the calls that caused them. If spin's cost were shared out by call count,
  // relay with one call of four would get a third of what gather gets with three, far more than
  // the twentieth allowed here.
  EXPECT_LT(calls.at({"relay", "spin"}).inclusive * 20, calls.at({"gather", "spin"}).inclusive);
  EXPECT_EQ(calls.at({"gather", "relay"}).inclusive, fns.at("relay") + calls.at({"relay", "spin"}).inclusive);
  EXPECT_EQ(calls.at({"gather", "fold"}).inclusive, fns.at("fold"));
  // fold(0) runs the a instructions all five calls run; fold(n) those and
  // the rest, b in all. The calls fold(3) .. fold(0) each hold the calls
  // below them: (3b + a) + (2b + a) + (b + a) + a.
  std::uint64_t a = 0, b = 0;
  // A position's cost is the number of times it ran. Five means that fold(0) reached it as well,
  // four that only fold(4) to fold(1) did, so a counts the shared instructions and b counts them
  // all.
  for (const auto& [pos, times] : cg.by_position.at("fold")) {
    ASSERT_TRUE(times == 5 || times == 4) << pos << " ran " << times;
    a += times == 5;
    b += 1;
  }
  EXPECT_EQ(fns.at("fold"), 4 * b + a);
  // This is more than fold's own cost, because each nested call is counted again in those around
  // it. With a = 3 and b = 10, fold's own cost is 43 and this edge holds 72.
  EXPECT_EQ(calls.at({"fold", "fold"}).inclusive, 6 * b + 4 * a);
  EXPECT_EQ(calls.at({"main", "gather"}).inclusive,
            fns.at("gather") + fns.at("spin") + fns.at("light") + fns.at("relay") + fns.at("fold"));
  EXPECT_EQ(calls.at({"<phone>", "main"}).inclusive, cg.totals);

  const auto annotated = run_tool("callgrind_annotate " + profile.string());
  ASSERT_EQ(annotated.status, 0) << annotated.out;
  const auto header = annotated.out.find("file:function\n");
  ASSERT_NE(header, std::string::npos) << annotated.out;
  const std::string separator = "--------------------------------------------------------------------------------\n";
  // Skips the header and the dashed line under it, of which only the length is used, so that rows
  // begins with the costliest function.
  const auto rows = annotated.out.substr(header + std::string("file:function\n").size() + separator.size());
  EXPECT_NE(rows.substr(0, rows.find('\n')).find("tests/images/profile_probe.cpp:spin"), std::string::npos)
      << annotated.out;
}

TEST_F(ProfileAndCoverage, HelloCoverageHasTheBranchTakenAndTheOneNotAndGenhtmlReportsIt) {
  const auto info = dir_ / "hello.info";
  // Up reaches its branch of the key handler, red closes; nothing presses down.
  const auto script = write("hello.script", "0s start hello\n1s key up\n2s key red\n");
  auto o = run({"--programs", "none", "--install", image("hello"), "--script", script.string(), "--for", "4s",
                "--coverage", info.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const auto r = record_of(slurp(info), hello_source());
  struct Case {
    const char* text;
    std::uint64_t times;
  };
  // Both key presses reach the test for red, hence 2. The red press returns there, so only the up
  // press goes on to the next test, hence 1; up then takes its branch, and the test for down is
  // never reached.
  for (const Case c : {Case{"if (key == kKeyRed) return 1;", 2}, Case{"if (key == kKeyUp) marker_y", 1},
                       Case{"else if (key == kKeyDown)", 0}, Case{"if (text) WideFree(text);", 0},
                       Case{"window_id = CreateGui(gui);", 1}}) {
    const int line = line_of(hello_source(), c.text);
    ASSERT_NE(line, 0) << c.text;
    // A line missing from the record differs from one with a count of 0: the first was not seen as
    // code at all, the second was but did not run.
    ASSERT_TRUE(r.lines.count(line)) << c.text << " at line " << line;
    EXPECT_EQ(r.lines.at(line), c.times) << c.text << " at line " << line;
  }
  EXPECT_EQ(r.functions.at("on_key"), 2u);
  EXPECT_EQ(r.functions.at("main"), 1u);
  // A function that never ran must still be listed with 0; if it were left out, at() would throw.
  EXPECT_EQ(r.functions.at("on_unfocus"), 0u);

  const auto summary = run_tool("lcov --summary " + info.string());
  ASSERT_EQ(summary.status, 0) << summary.out;
  EXPECT_NE(summary.out.find("lines......:"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("functions..:"), std::string::npos) << summary.out;
  const auto report = dir_ / "report";
  const auto html = run_tool("genhtml --quiet --output-directory " + report.string() + " " + info.string());
  ASSERT_EQ(html.status, 0) << html.out;
  EXPECT_TRUE(fs::is_regular_file(report / "index.html"));
  EXPECT_NE(slurp(report / "index.html").find("hello"), std::string::npos);
}

TEST_F(ProfileAndCoverage, ConditionalInstructionWhoseConditionFailsIsNotCovered) {
  // The compiler makes both branches of sort_out conditional instructions
  // (addgt, suble) that the CPU steps through either way.
  const auto info = dir_ / "probe.info";
  const auto script = write("probe.script", "0s start coverage_probe\n");
  auto o = run({"--programs", "none", "--install", image("coverage_probe"), "--script", script.string(), "--for", "1s",
                "--coverage", info.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const auto source = fs::path(QM_SOURCE_DIR) / "tests/images/coverage_probe.cpp";
  const auto r = record_of(slurp(info), source);
  struct Case {
    const char* text;
    std::uint64_t times;
  };
  // The positive branch counts and the other does not, though the CPU steps through both. A count
  // of steps alone would give 1 for the last case too.
  for (const Case c : {Case{"if (v > 0)", 1}, Case{"r = v * 3;", 1}, Case{"r = v - 7;", 0}}) {
    const int line = line_of(source, c.text);
    ASSERT_TRUE(r.lines.count(line)) << c.text << " at line " << line;
    EXPECT_EQ(r.lines.at(line), c.times) << c.text << " at line " << line;
  }
}

TEST_F(ProfileAndCoverage, ImageWithoutDebugInformationAndFilesThatCannotBeWritten) {
  const auto stripped = (fs::path(QM_IMAGE_DIR) / "stripped/hello.elf").string();
  const auto script = write("hello.script", "0s start hello\n1s key red\n");
  struct Case {
    std::string image;
    const char* option;
    const char* file;
    int status;
    std::string says;  // on the error output, or nothing
  };
  // Coverage needs source lines, so the stripped image is refused, while a profile can do with
  // function names and goes ahead. The folder named missing is never created, so neither file in
  // it can be opened, whatever the image holds.
  for (const Case& c : {Case{stripped, "--coverage", "out.info", 3, stripped + ") has no debug information"},
                        Case{stripped, "--profile", "out.callgrind", 0, ""},
                        Case{image("hello"), "--coverage", "missing/out.info", 3, "cannot write the coverage "},
                        Case{image("hello"), "--profile", "missing/out.callgrind", 3, "cannot write the profile "}}) {
    auto o = run({"--programs", "none", "--install", c.image, "--script", script.string(), "--for", "2s", c.option,
                  (dir_ / c.file).string()});
    EXPECT_EQ(o.status, c.status) << c.option << o.out << o.err;
    // An empty text marks the one case that is meant to run to its end.
    if (!c.says.empty()) {
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      // Refused before anything ran, and nothing written.
      EXPECT_EQ(o.out.find("start hello"), std::string::npos) << o.out;
      EXPECT_FALSE(fs::exists(dir_ / c.file));
    } else {
      // Functions by the symbol table, with no source lines.
      const Callgrind cg(slurp(dir_ / c.file));
      EXPECT_GT(cg.by_function.count("on_key"), 0u);
      // No other program is started, so hello's own instructions must make up the whole total.
      EXPECT_EQ(cg.by_object.at("hello"), cg.totals);
    }
  }
}

}  // namespace
