// Build step: writes a copy of a source file whose plain string literals
// are Windows-1251 bytes (see cp1251_literals.h).
//   qm_cp1251_literals SOURCE OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/bcfg/cp1251_literals.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qm_cp1251_literals SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto converted = bcfg_cli::cp1251_literals(source);
  if (auto* e = std::get_if<bcfg_cli::LiteralError>(&converted)) {
    std::cerr << argv[1] << ":" << e->line << ": error: " << e->reason << "\n";
    return 1;
  }
  // Diagnostics of the compiler point into the real source.
  std::ostringstream text;
  text << "#line 1 \"" << argv[1] << "\"\n" << std::get<std::string>(converted);
  // Rewritten only when it changes, so the library is not rebuilt for nothing.
  std::ifstream old(argv[2], std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (old && before == text.str()) return 0;
  old.close();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text.str();
  if (!out.flush()) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
