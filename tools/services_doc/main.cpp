// services_doc: writes the service reference (docs/services.md) to FILE, or
// prints it.
#include <fstream>
#include <iostream>

#include "tools/services_doc/service_reference.h"

int main(int argc, char** argv) {
  const std::string md = qmkit::services_markdown();
  if (argc < 2) {
    std::cout << md;
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << md;
  out.close();
  if (!out) {
    std::cerr << "services_doc: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
