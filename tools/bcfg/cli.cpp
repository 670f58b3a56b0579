/*
 * Turns the command line into one call of a subcommand's function and returns its exit code. The
 * options are first bound to local variables, then the parse fills these, and last the chosen
 * subcommand gets the ones it needs. Help, usage errors and a missing subcommand end the run
 * before any settings file is touched.
 */
#include "tools/bcfg/cli.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "tools/bcfg/commands.h"
#include "tools/command_line/usage.h"

namespace bcfg_cli {

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Shows and edits the agent's settings files by their record headers.\n"
               "A PATH is the labels of the enclosing levels and the record joined by '/', e.g.\n"
               "\"Подключение/Таймаут при подключении(сек.)\"; \"Label#N\" picks the N-th of equal labels."};
  app.name("bcfg");
  qm_command_line::add_version_flag(app);
  // Required by hand after the parse: CLI11 would say so before it names
  // an unknown option.
  app.require_subcommand(0, 1);
  const qm_command_line::ExitStatus statuses[] = {
      {"0", "done; for check, the file is sound"},
      {"1", "a file could not be read or written, an edit or a path was refused, or check found problems"},
      {"2", "usage: a bad option or argument, or no subcommand"},
  };
  app.footer(qm_command_line::exit_status_help(statuses));

  // CLI11 keeps references to these variables and writes them during the parse, so they must
  // outlive it. The subcommands can share `file` because at most one of them is accepted.
  std::string file;
  std::string path;
  std::vector<std::string> edits;
  bool force = false;
  bool any_size = false;

  // Positionals are named by what they are, without a type.
  auto add_file = [&](CLI::App* command, const char* what) {
    command->add_option("FILE", file, what)->required()->type_name("");
  };
  auto* show = app.add_subcommand("show", "Print the records as a tree by level");
  add_file(show, "Settings file");

  auto* get = app.add_subcommand("get", "Print one value");
  add_file(get, "Settings file");
  get->add_option("PATH", path, "Label path of the record")->required()->type_name("");

  auto* set = app.add_subcommand("set", "Change values; the file is replaced only if every edit is valid");
  // FILE is added before EDITS because positionals fill in the order they are added: `set f A=1
  // B=2` gives file "f" and two edits.
  add_file(set, "Settings file");
  set->add_option("EDITS", edits, "PATH=VALUE, one or more")->required()->type_name("");

  auto* make = app.add_subcommand("new", "Write the agent's default settings");
  add_file(make, "Settings file to create");
  make->add_flag("--force", force, "Replace an existing file");

  auto* check = app.add_subcommand("check", "Report every problem of a settings file");
  add_file(check, "Settings file");
  check->add_flag("--any-size", any_size, "Do not require the agent's 3480 bytes");

  // A status here means the run is already over; an empty result means the variables are filled.
  if (auto status = qm_command_line::parse(app, std::vector<std::string>(args.begin(), args.end()), out, err))
    return *status;
  if (app.get_subcommands().empty())
    return qm_command_line::refuse(app, "a subcommand is required: show, get, set, new or check", err);

  if (*show) return show_command(file, out, err);
  if (*get) return get_command(file, path, out, err);
  if (*set) return set_command(file, edits, err);
  if (*make) return new_command(file, force, err);
  // Only check is left here, since no subcommand was refused above and the other four have
  // returned. A new subcommand needs its own test before this line.
  return check_command(file, any_size, out, err);
}

}  // namespace bcfg_cli
