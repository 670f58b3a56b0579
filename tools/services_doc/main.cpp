// services_doc: the service reference. With no arguments it prints the index
// (docs/services.md); `services_doc DOC_SOURCE DOCS_DIR` writes the index
// and the pages under DOCS_DIR/services/, and fails, writing nothing, when
// the doc source and platform/services.def disagree.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/services_doc/reference_pages.h"
#include "tools/services_doc/service_reference.h"

namespace {

bool write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "services_doc: cannot write " << file.string() << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string md = qmkit::services_markdown();
  if (argc < 2) {
    std::cout << md;
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: services_doc [DOC_SOURCE DOCS_DIR]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "services_doc: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto pages = qmkit::reference_pages(source);
  for (const auto& p : pages.problems) std::cerr << p << "\n";
  if (!pages.problems.empty()) return 1;
  const std::filesystem::path docs(argv[2]);
  std::error_code ec;
  std::filesystem::create_directories(docs / "services", ec);
  bool ok = write(docs / "services.md", md);
  for (const auto& [name, text] : pages.pages) ok = write(docs / "services" / name, text) && ok;
  return ok ? 0 : 1;
}
