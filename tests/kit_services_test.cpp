// The service reference: docs/services.md is what platform/services.def
// generates, qmphone --services prints the same, and the signatures read as
// a program declares them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "phone/services/service_table.h"
#include "tools/services_doc/service_reference.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KitServices, CheckedInReferenceIsWhatTheListGenerates) {
  const auto generated = qmkit::services_markdown();
  EXPECT_EQ(slurp(QM_SOURCE_DIR "/docs/services.md"), generated)
      << "docs/services.md is out of date: cmake --build --preset debug --target services_md";

  std::string printed;
  if (FILE* p = popen(QMPHONE_EXECUTABLE " --services", "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) printed.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(printed, generated);
}

TEST(KitServices, EveryServiceIsListedOnceWithALineAndThePhonesAnswer) {
  std::set<std::string_view> names, numbers;
  for (const auto& e : qmkit::service_entries()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_TRUE(names.insert(e.name).second);
    EXPECT_TRUE(numbers.insert(e.number).second);
    EXPECT_GT(e.summary.size(), 10u);
    EXPECT_EQ(e.summary.find('|'), std::string_view::npos) << "a table cell";
    EXPECT_EQ(e.summary.find('\n'), std::string_view::npos);
    const auto* s = phone::find_service(std::strtoul(std::string(e.number).c_str(), nullptr, 16));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, e.name);
    EXPECT_EQ(s->is_entry, e.is_entry);
    EXPECT_EQ(s->implemented, e.implemented);
  }
  EXPECT_GT(names.size(), 70u);
}

TEST(KitServices, SignaturesReadAsProgramDeclarations) {
  struct Case {
    const char* tokens;
    const char* program;
  };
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
    EXPECT_EQ(e.signature.find("T_"), std::string::npos) << e.signature;
  }
}

}  // namespace
