// qmphone: see runner.h.
#include <cstdio>
#include <iostream>

#include "tools/qmphone/live/serve.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/runner.h"

int main(int argc, char** argv) {
  // The timeline is read as it happens, also through a pipe (| grep popup).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto parsed = qmphone::parse_command_line(argc, argv, std::cout, std::cerr);
  if (auto* status = std::get_if<int>(&parsed)) return *status;
  const auto& options = std::get<qmphone::RunOptions>(parsed);
  if (options.serve) return qmphone::live::serve(options, std::cout, std::cerr, std::cin);
  return qmphone::run(options, std::cout, std::cerr, std::cin);
}
