// qmphone: see runner.h.
#include <iostream>

#include "tools/qmphone/options.h"
#include "tools/qmphone/runner.h"

int main(int argc, char** argv) {
  auto parsed = qmphone::parse_command_line(argc, argv, std::cout, std::cerr);
  if (auto* status = std::get_if<int>(&parsed)) return *status;
  return qmphone::run(std::get<qmphone::RunOptions>(parsed), std::cout, std::cerr);
}
