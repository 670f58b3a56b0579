// Command line of the bcfg tool:
//   bcfg show FILE              tree of records by level
//   bcfg get FILE PATH          one value as UTF-8 text
//   bcfg set FILE PATH=VALUE... edits, all validated before the file is replaced
//   bcfg new [--force] FILE     the agent's default settings block
//   bcfg check [--any-size] FILE
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace bcfg_cli {

// `args` as main receives them, the program name first. Returns the exit code.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace bcfg_cli
