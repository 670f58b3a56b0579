// The kit's examples run as their run_NAME targets run them, and what
// programs say through PhoneLog: a line of the timeline and of the JSON log
// for each line of text, as kind "program", after the program's name. The
// trace shows the text FormatText made, redacted as every text is.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/phone_fixture.h"
#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;

class KitExamples : public qmtest::RunnerProcess {
 protected:
  // The texts of the JSON log's events of one kind.
  static std::vector<std::string> logged(const fs::path& log, const std::string& kind) {
    std::vector<std::string> out;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.value("kind", "") == kind) out.push_back(j.value("text", ""));
    }
    return out;
  }
};

TEST_F(KitExamples, ExamplesSayWhatTheyDidInTheTimelineAndTheLog) {
  struct Case {
    const char* example;
    std::vector<std::string> said;  // the program lines, in order
  };
  const Case cases[] = {
      {"files",
       {"files: wrote 27 bytes to 0:\\ZBin\\files-note.txt", "files: 0:\\ZBin\\files-note.txt holds 27 bytes",
        "files: read back: note 1 of the files example", "files: a missing file: not found (2)",
        // Again with drive 0 read-only.
        "files: cannot create 0:\\ZBin\\files-note.txt: read-only drive (30)", "files: a missing file: not found (2)"}},
      {"socket",
       {"socket: connected", "socket: answer: HTTP/1.0 403 Forbidden", "socket: the server closed the connection after",
        // Again with the data connection off.
        "socket: no data connection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    const std::string name = c.example;
    const auto image = fs::path(QM_IMAGE_DIR) / (name + ".elf");
    const auto log = dir_ / (name + ".jsonl");
    auto o = run({"--programs", "none", "--install", image.string(), "--script",
                  QM_SOURCE_DIR "/examples/" + name + "/" + name + ".script", "--log", log.string()});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const auto lines = lines_with(o.out, "  program   ");
    const auto events = logged(log, "program");
    ASSERT_EQ(lines.size(), c.said.size()) << o.out;
    ASSERT_EQ(events.size(), c.said.size()) << o.out;
    for (std::size_t i = 0; i < c.said.size(); ++i) {
      EXPECT_TRUE(events[i].starts_with(c.said[i])) << events[i];
      EXPECT_TRUE(lines[i].ends_with(events[i])) << lines[i];
    }
    EXPECT_EQ(lines_with(o.out, "released " + name).size(), 2u) << o.out;
  }
}

class KitTrace : public qmtest::PhoneTest {};

TEST_F(KitTrace, FormatTextShowsTheTextItMadeRedacted) {
  struct Case {
    const char* secret;
    const char* shown;
  };
  for (const Case c : {Case{nullptr, "27 \"note 1 of the files example\""}, Case{"files example", "27 \"note 1 of the ***\""}}) {
    SCOPED_TRACE(c.shown);
    phone().log().clear_trace();
    phone().log().set_tracing(true);
    if (c.secret) phone().log().add_secret(c.secret);
    const auto before = phone().log().events().size();
    start("files");
    phone().settle();
    const auto calls = phone().log().calls_of("FormatText");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().result, c.shown);
    // What the program logs goes through the same policy.
    const auto& events = phone().log().events();
    bool read_back = false;
    for (auto e = events.begin() + static_cast<std::ptrdiff_t>(before); e != events.end(); ++e) {
      read_back = read_back || e->text.starts_with("files: read back: note 1 of the ");
      if (c.secret) EXPECT_EQ(e->text.find(c.secret), std::string::npos) << e->text;
    }
    EXPECT_TRUE(read_back);
  }
}

}  // namespace
