/*
 * Declares the subcommands with CLI11, parses the arguments into local variables and hands them to
 * the matching function from commands.h. The work and its exit code come from that function; only
 * parse results are turned into an exit code here.
 */
#include "tools/bcfg/cli.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "tools/bcfg/commands.h"

namespace bcfg_cli {

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Shows and edits the agent's settings files by their record headers.\n"
               "A PATH is the labels of the enclosing levels and the record joined by '/', e.g.\n"
               "\"Подключение/Таймаут при подключении(сек.)\"; \"Label#N\" picks the N-th of equal labels."};
  app.name("bcfg");
  // Minimum and maximum are both one, so after a successful parse exactly one subcommand is set.
  app.require_subcommand(1, 1);

  // The options below keep references to these locals, so they must outlive the parse. Several
  // subcommands can share `file` because only one of them runs.
  std::string file;
  std::string path;
  std::vector<std::string> edits;
  bool force = false;
  bool any_size = false;

  auto* show = app.add_subcommand("show", "Print the records as a tree by level");
  show->add_option("FILE", file, "Settings file")->required();

  auto* get = app.add_subcommand("get", "Print one value");
  get->add_option("FILE", file, "Settings file")->required();
  get->add_option("PATH", path, "Label path of the record")->required();

  auto* set = app.add_subcommand("set", "Change values; the file is replaced only if every edit is valid");
  set->add_option("FILE", file, "Settings file")->required();
  // The vector takes all remaining arguments, each still whole; set_command splits them at the
  // '='.
  set->add_option("EDITS", edits, "PATH=VALUE, one or more")->required();

  auto* make = app.add_subcommand("new", "Write the agent's default settings");
  make->add_option("FILE", file, "Settings file to create")->required();
  make->add_flag("--force", force, "Replace an existing file");

  auto* check = app.add_subcommand("check", "Report every problem of a settings file");
  check->add_option("FILE", file, "Settings file")->required();
  check->add_flag("--any-size", any_size, "Do not require the agent's 3480 bytes");

  // CLI11 takes the arguments without the program name, last one first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // For {bcfg, get, f, p} the reversed list is {p, f, get, bcfg}, so the program name is now at
  // the back.
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Asking for help also arrives as an exception: exit prints the help to `out` and returns 0,
    // while real errors go to `err` with a nonzero code.
    return app.exit(e, out, err);
  }

  if (*show) return show_command(file, out, err);
  if (*get) return get_command(file, path, out, err);
  if (*set) return set_command(file, edits, err);
  if (*make) return new_command(file, force, err);
  // Only check is left, since one subcommand is required.
  return check_command(file, any_size, out, err);
}

}  // namespace bcfg_cli
