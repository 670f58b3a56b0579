// qmphone: see runner.h.
#include <iostream>

#include "tools/qmphone/live/serve.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/output_buffering.h"
#include "tools/qmphone/runner.h"

int main(int argc, char** argv) {
  // The timeline is read as it happens through a pipe (| grep popup) or on
  // a terminal; a file takes it in blocks.
  qmphone::choose_stdout_buffering();
  auto parsed = qmphone::parse_command_line(argc, argv, std::cout, std::cerr);
  if (auto* status = std::get_if<int>(&parsed)) return *status;
  const auto& options = std::get<qmphone::RunOptions>(parsed);
  if (options.serve) return qmphone::live::serve_with_rewind(options, std::cout, std::cerr, std::cin);
  return qmphone::run(options, std::cout, std::cerr, std::cin);
}
