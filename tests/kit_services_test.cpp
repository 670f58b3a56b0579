// The service reference: docs/services.md and the pages under
// docs/services/ are what platform/services.def and its doc source generate,
// qmphone --services prints the same index, the doc source keeps up with the
// list, and the signatures read as a program declares them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "phone/services/service_table.h"
#include "tools/services_doc/reference_pages.h"
#include "tools/services_doc/service_reference.h"

namespace {

// Compares generated reference text byte for byte with the checked-in files, then holds the list
// behind it to the phone's own service table. reference_pages takes the doc source as text and
// returns pages along with problems, so one test can feed it the real source and another damaged
// copies. slurp gives an empty string for a file it cannot open, so a missing page shows up as a
// mismatch.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KitServices, CheckedInReferenceIsWhatTheListGenerates) {
  const auto generated = qmkit::services_markdown();
  EXPECT_EQ(slurp(QM_SOURCE_DIR "/docs/services.md"), generated)
      << "docs/services.md is out of date: cmake --build --preset debug --target services_md";

  std::string printed;
  // If popen fails, printed stays empty and the comparison below fails.
  if (FILE* p = popen(QMPHONE_EXECUTABLE " --services", "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) printed.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(printed, generated);
}

TEST(KitServices, CheckedInPagesAreWhatTheListAndTheDocSourceGenerate) {
  const auto pages = qmkit::reference_pages(slurp(QM_SOURCE_DIR "/platform/services_doc.txt"));
  EXPECT_TRUE(pages.problems.empty()) << ::testing::PrintToString(pages.problems);
  std::set<std::string> expected;
  for (const auto& [name, text] : pages.pages) {
    expected.insert(name);
    EXPECT_EQ(slurp(QM_SOURCE_DIR "/docs/services/" + name), text)
        << "docs/services/" << name << " is out of date: cmake --build --preset debug --target services_md";
  }
  // The loop above finds missing and stale pages; this listing finds the opposite, a file left
  // behind when its page is no longer generated.
  std::set<std::string> present;
  for (const auto& f : std::filesystem::directory_iterator(QM_SOURCE_DIR "/docs/services"))
    present.insert(f.path().filename().string());
  EXPECT_EQ(present, expected) << "a page that nothing generates";
  // Without this, no pages and an empty folder would agree and pass.
  for (const auto& g : qmkit::service_groups()) EXPECT_TRUE(expected.contains(std::string(g.id) + ".md")) << g.id;
  EXPECT_TRUE(expected.contains("messages.md"));
}

// The doc source is held to the list: what it leaves out or names wrongly.
TEST(KitServices, DocSourceThatDisagreesWithTheListIsRefused) {
  const std::string good = slurp(QM_SOURCE_DIR "/platform/services_doc.txt");
  // Takes out one whole line with its newline. If the doc source is reworded and the line is not
  // found, the case fails here instead of trying an unchanged source.
  auto without = [&](const std::string& line) {
    std::string s = good;
    auto at = s.find(line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) s.erase(at, line.size() + 1);
    return s;
  };
  struct Case {
    const char* what;
    std::string source;
    const char* problem;
  };
  // The appended cases need the source to end with a newline, or their first directive would join
  // its last line.
  const Case cases[] = {
      {"a service left out", without("@service MemZero"), "no @service MemZero"},
      {"an argument left out", without("@arg size the number of bytes; 0 gives a block of its own all the same"),
       "MemAlloc: no @arg size"},
      {"a result left out", without("@returns its length in bytes, without the terminator"),
       "TextLength: no @returns"},
      {"a constant left out", without("@const kSeekEnd from the end"), "kSeekEnd is not described"},
      {"a message left out", without("@message kMsgGuiClosed a window was closed"), "kMsgGuiClosed is not described"},
      {"a service not in the list", good + "@service MemRealloc\n", "MemRealloc is not in platform/services.def"},
      {"an argument it does not have", good + "@service SetVibration\n@arg strength x\n", "has no argument strength"},
      {"a service on another page", good + "@page extra A page\n@service HostToNet16\n",
       "HostToNet16 is listed under network, not extra"},
      {"a constant not in the headers", good + "@constants platform/keys.h K\n@const keys::kVolumeUp up\n",
       "keys::kVolumeUp is no constant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pages = qmkit::reference_pages(c.source);
    // One edit may raise several problems, so the expected one is looked for among all of them, as
    // a part of its text.
    bool found = false;
    for (const auto& p : pages.problems) found = found || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(pages.problems);
  }
}

TEST(KitServices, EveryServiceIsListedOnceWithALineAndThePhonesAnswer) {
  std::set<std::string_view> names, numbers;
  for (const auto& e : qmkit::service_entries()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_TRUE(names.insert(e.name).second);
    EXPECT_TRUE(numbers.insert(e.number).second);
    EXPECT_GT(e.summary.size(), 10u);
    // The summary fills one cell of a table row: a '|' would start another cell and a newline
    // would end the row.
    EXPECT_EQ(e.summary.find('|'), std::string_view::npos) << "a table cell";
    EXPECT_EQ(e.summary.find('\n'), std::string_view::npos);
    // The number is kept as hexadecimal text, so F00 is read as 3840; the copy gives strtoul the
    // terminating null it needs.
    const auto* s = phone::find_service(std::strtoul(std::string(e.number).c_str(), nullptr, 16));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, e.name);
    EXPECT_EQ(s->is_entry, e.is_entry);
    EXPECT_EQ(s->implemented, e.implemented);
    EXPECT_EQ(s->emulator_own, e.emulator_own);
    // The emulator's own numbers are ones the firmware leaves free.
    if (e.emulator_own) EXPECT_GE(s->number, 0xF00u);
  }
  // A floor, not the exact count: it catches an empty or cut list, over which the loop would pass,
  // and lets the list grow.
  EXPECT_GT(names.size(), 70u);
}

TEST(KitServices, SignaturesReadAsProgramDeclarations) {
  struct Case {
    const char* tokens;
    const char* program;
  };
  // T_P adds one star: T_P(gptr<char>) becomes char**, since gptr<char> is itself written char*.
  // For a function type the star goes inside, as in void(*)(void*). Argument names, const and
  // default values stay.
  const Case cases[] = {
      {"(T_U32 size)", "(unsigned size)"},
      {"(T_BUF dst, T_TEXT format, T_VARARGS)", "(char* dst, const char* format, ...)"},
      {"(T_P(const Color) pen, T_P(Rect) r)", "(const Color* pen, Rect* r)"},
      {"T_P(void(void*))", "void(*)(void*)"},
      {"(T_PTR menu, T_P(gptr<char>) icons)", "(void* menu, char** icons)"},
      {"(T_PTR data0 = 0)", "(void* data0 = 0)"},
      {"T_P(std::uint16_t)", "std::uint16_t*"},
      {"(T_CODE fn, T_CPTR src, T_WIDE w, T_I32 n)", "(Callback fn, const void* src, WideHeader* w, int n)"},
      {"T_VOID", "void"},
      {"T_STATUS", "int"},
  };
  for (const auto& c : cases) EXPECT_EQ(qmkit::program_types(c.tokens), c.program) << c.tokens;

  for (const auto& e : qmkit::service_entries()) {
    if (e.name == "MemAlloc") EXPECT_EQ(e.signature, "void* MemAlloc(unsigned size)");
    if (e.name == "ScreenWidth") EXPECT_EQ(e.signature, "int ScreenWidth()");
    // A token that program_types does not know would be left in the text with its T_ and is caught
    // here.
    EXPECT_EQ(e.signature.find("T_"), std::string::npos) << e.signature;
  }
}

}  // namespace
