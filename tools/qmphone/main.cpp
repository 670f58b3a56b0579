// qmphone: see runner.h.
#include <cstdio>
#include <iostream>

#include "tools/qmphone/options.h"
#include "tools/qmphone/runner.h"

int main(int argc, char** argv) {
  // The timeline is read as it happens, also through a pipe (| grep popup).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto parsed = qmphone::parse_command_line(argc, argv, std::cout, std::cerr);
  if (auto* status = std::get_if<int>(&parsed)) return *status;
  return qmphone::run(std::get<qmphone::RunOptions>(parsed), std::cout, std::cerr, std::cin);
}
