/*
 * Copies the arguments into strings and returns run's result as exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/bcfg/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return bcfg_cli::run(args, std::cout, std::cerr);
}
