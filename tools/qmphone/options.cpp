/*
 * Turns argv into a RunOptions or an exit status. CLI11 first fills raw strings and flags; values
 * that need it then go through a parser, and the first one refused ends the work with its reason.
 * The small parsers return a result or a reason and print nothing, so the caller can put the
 * option's name in front. Order matters: empty values are refused before the strings are used, so
 * an empty string afterwards means an option not given, and the conflicts with --serve come last,
 * once the options they look at are filled in.
 */
#include "tools/qmphone/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <ostream>

#include "phone/lib/sockets/route_table.h"
#include "tools/command_line/usage.h"
#include "tools/qmphone/debugger_link.h"
#include "tools/qmphone/program_set.h"
#include "tools/services_doc/service_reference.h"
#include "tools/qmphone/exit_codes.h"
#include "tools/qmphone/script.h"

#ifndef QM_IMAGE_DIR
// The build can set these three folders. Without that they are relative names, so what they lead
// to depends on the directory the runner is started in.
#define QM_IMAGE_DIR "images"
#endif
#ifndef QM_CHECKED_IMAGE_DIR
#define QM_CHECKED_IMAGE_DIR "images-checked"
#endif
#ifndef QM_ASSET_DIR
#define QM_ASSET_DIR "assets"
#endif

namespace qmphone {

std::variant<Account, std::string> parse_account(std::string_view text) {
  // The text is not repeated in the reasons: it may hold a password.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::string("expected EMAIL:PASSWORD or 'none'");
  if (colon == 0) return std::string("the e-mail before ':' is empty; expected EMAIL:PASSWORD");
  if (colon + 1 == text.size()) return std::string("the password after ':' is empty; expected EMAIL:PASSWORD");
  // The first colon splits, so a password may hold more of them: "a@b:c:d" gives the e-mail "a@b"
  // and the password "c:d".
  return Account{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::variant<ServiceChoice, std::string> parse_service(std::string_view text) {
  if (text == "builtin") return BuiltinService{};
  // The last colon separates the port, because an IPv6 host has colons of its own: "::1:8080"
  // splits into "::1" and "8080".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return std::string("expected 'builtin' or HOST:PORT, got '") + std::string(text) + "'";
  std::string host(text.substr(0, colon));
  const auto port_text = text.substr(colon + 1);
  // Wider than a port on purpose: 70000 still fits here and is refused by the range check, where a
  // 16-bit variable could not hold it.
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is not a digit, so the end is compared too: "80x"
  // parses as 80 but leaves "x" and is refused. A sign is no digit for an unsigned value, so "-1"
  // and "+80" fail as well.
  if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0 ||
      port > 65535)
    return "bad port '" + std::string(port_text) + "' in '" + std::string(text) + "': use 1..65535";
  // The address check and the stored host get the address without brackets: "[::1]" becomes "::1".
  // A bare "[]" is too short to unwrap and goes on to the check as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The options carry numeric addresses, so the name is replaced before the check. The match is
  // exact: "LocalHost" is passed on unchanged.
  if (host == "localhost") host = "127.0.0.1";
  // The phone must never reach anything off this machine, so only loopback
  // endpoints can stand in for the service.
  if (!phone::sockets::loopback_endpoint(host, static_cast<std::uint16_t>(port)))
    return "refusing service endpoint '" + std::string(text) +
           "': only loopback endpoints are allowed (127.0.0.0/8, localhost or ::1)";
  // The range check above has already bounded the port, so the cast to 16 bits loses nothing.
  return ServiceEndpoint{host, static_cast<std::uint16_t>(port)};
}

// Follows parse_service in splitting, brackets and the loopback rule, but the host may be left out
// and port 0 is a valid request. A change to the address rules of one probably belongs in the
// other.
std::variant<ServeAddress, std::string> parse_serve_address(std::string_view text) {
  const auto colon = text.rfind(':');
  const bool bare_port = colon == std::string_view::npos;
  std::string host = bare_port ? "127.0.0.1" : std::string(text.substr(0, colon));
  const auto port_text = bare_port ? text : text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535)
    return "bad port '" + std::string(port_text) + "' in '" + std::string(text) + "': use 0..65535 (0: a free one)";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  // The page controls a phone that knows a password: nothing off this
  // machine may reach it. Port 1 stands in for 0 in the address check.
  if (!phone::sockets::loopback_endpoint(host, 1))
    return "refusing to serve on '" + std::string(text) +
           "': only loopback addresses are allowed (127.0.0.0/8, localhost or ::1)";
  // The port stored is the one given, 0 included, not the 1 used for the address check.
  return ServeAddress{host, static_cast<std::uint16_t>(port)};
}

std::string help_footer() {
  const qm_command_line::ExitStatus statuses[] = {
      {"0", "the run went as the script said"},
      {"1", "an action failed, or a program fault"},
      {"2", "usage: a bad option or a bad script"},
      {"3", "setup: the phone could not be set up"},
      {"130, 143", "stopped by SIGINT (Ctrl-C) or SIGTERM, after the step under way"},
      {"137", "ended by gdb's kill (--gdb), wherever the phone was"},
      {"141", "stopped because the reader of the output went away (a closed pipe)"},
  };
  std::string out = qm_command_line::exit_status_help(statuses) +
      "\n"
      "Script actions, one a line as TIME ACTION ARGS (TIME: 0s, 1m30s, 12.5s, or +5s after the line before):\n";
  const auto actions = script_action_help();
  // The longest form sets the column. With forms of 10 and 6 characters the width is 10, so they
  // are followed by 2 and 6 spaces and both meanings start in the same place. Since no form is
  // longer than the width, the subtraction cannot wrap below zero.
  std::size_t width = 0;
  for (const auto& a : actions) width = std::max(width, a.form.size());
  for (const auto& a : actions) out += "  " + a.form + std::string(width + 2 - a.form.size(), ' ') + a.meaning + "\n";
  out += "\nDetails: README.md, section \"The runner: qmphone\".\n";
  return out;
}

std::variant<RunOptions, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                 std::ostream& err) {
  RunOptions o;
  // Set before the options are added, because capture_default_str copies the value as it stands at
  // that call into the help text.
  o.images = QM_IMAGE_DIR;
  o.assets = QM_ASSET_DIR;
  // CLI11 writes into these locals by reference, so they have to outlive the parse and hold the
  // user's values only after it. The service and the patience start with their defaults as text
  // and go through the same parsers as given values.
  std::string root, account, service = "builtin", run_for, script, screenshots, log, programs, patience = "2s", serve,
      record;
  std::vector<std::string> install;
  bool services = false;

  CLI::App app{"qmphone: runs the notifier and its launcher in the emulated phone, against a service peer"};
  app.name("qmphone");
  qm_command_line::add_version_flag(app);
  app.add_option("--root", root, "The phone's root folder (default: a fresh temporary folder); an existing one is reused")
      ->type_name("DIR");
  app.add_option("--images", o.images, "Folder with qmagent.elf and qmopen.elf")
      ->type_name("DIR")
      ->capture_default_str();
  app.add_option("--assets", o.assets, "Folder with the agent's img/ and Sounds/")
      ->type_name("DIR")
      ->capture_default_str();
  app.add_option("--account", account,
                 "EMAIL:PASSWORD written into the settings through the phone's settings editor; "
                 "'none' writes no account (a new phone). Default: the built-in peer's demo account, "
                 "unless the root already has a settings file")
      ->type_name("EMAIL:PASSWORD");
  app.add_option("--service", service, "'builtin' (the peer in-process) or HOST:PORT of a loopback service")
      ->type_name("builtin|HOST:PORT")
      ->capture_default_str();
  app.add_option("--for", run_for,
                 "Virtual time to run: 90s, 10m, 24h, 1h30m, up to 366 days (default: the script's length, "
                 "or 90s)")
      ->type_name("DURATION");
  app.add_flag("--realtime", o.realtime, "Let ticks follow the wall clock (the runner sleeps until each event)");
  app.add_option("--patience", patience,
                 "Wall time to wait for an outside service's bytes before the clock may jump ahead; "
                 "meanwhile virtual time follows the wall clock (with --service HOST:PORT)")
      ->type_name("DURATION")
      ->capture_default_str();
  app.add_option("--script", script, "File of timed actions, '-' for the standard input")->type_name("FILE");
  app.add_option("--screenshots", screenshots, "Folder for the screenshots and the contact sheet")->type_name("DIR");
  app.add_option("--record", record,
                 "Record the screen over the whole run as a lossless animated WebP, every frame at its virtual time")
      ->type_name("FILE.webp");
  app.add_flag("--trace", o.trace, "Print the call trace");
  app.add_flag("--stats", o.stats, "Count guest instructions and service calls per program and print them at the end");
  std::string profile, coverage;
  app.add_option("--profile", profile,
                 "Write the guest instructions of each program per function and source line, with the calls "
                 "between functions, to FILE in the callgrind format (callgrind_annotate FILE, or KCachegrind)")
      ->type_name("FILE");
  app.add_option("--coverage", coverage,
                 "Write the lines and functions of each program that ran, with how often each ran, to FILE as "
                 "an lcov tracefile (genhtml FILE, lcov --summary FILE); the images need debug information")
      ->type_name("FILE.info");
  app.add_option("--log", log, "Write the event log to FILE as JSON lines")->type_name("FILE");
  app.add_option("--install", install, "Install FILE.elf into 0:\\ZBin\\ as the program NAME (repeatable)")
      ->type_name("FILE.elf");
  std::string gdb;
  app.add_option("--gdb", gdb,
                 "A gdb stub on this loopback address (0 picks a port); the run waits for gdb-multiarch before "
                 "the first instruction")
      ->type_name("[HOST:]PORT");
  app.add_option("--programs", programs,
                 "Our programs to install: a list of qmagent and qmopen, or 'none' (default: both)")
      ->type_name("LIST");
  app.add_flag("--services", services, "Print the table of the phone's services and exit");
  app.add_option("--serve", serve,
                 "Run the phone live, with a page to watch and drive it, on a loopback address "
                 "(port 0: a free one); --script is the opening scene")
      ->type_name("[HOST:]PORT");
  app.footer(help_footer());
  bool checked = false;
  // Kept so that a given --images can be told from the default after the parse: o.images holds a
  // path in both cases.
  auto* images_option = app.get_option("--images");
  app.add_flag("--checked", checked, "Run the images built with undefined-behaviour checks (unless --images is given)");
  app.add_flag("--heap-check", o.heap_check, "Check every heap access of the programs: overruns, use after free, leak sites");


  // Shared by the checks that follow the parse, so that what CLI11 cannot judge itself is reported
  // in one way and with one status.
  auto refuse = [&](const std::string& why) { return qm_command_line::refuse(app, why, err); };
  // A status here means the work is over, after --help or --version as much as after a usage
  // error; the locals are not to be used then.
  if (auto status = qm_command_line::parse(app, argc, argv, out, err)) return *status;

  // Comes before the checks of values, so the table is printed even beside an option value that
  // they would refuse.
  if (services) {
    out << qmkit::services_markdown();
    return 0;
  }
  // An option given an empty value ("--for ''", a variable that was not
  // set) is a mistake, never a request for the default.
  for (const auto* option : app.get_options()) {
    // Skips options that take no value and those not given. Defaults are not results, so only what
    // the user typed is looked at.
    if (option->get_type_size() == 0 || option->count() == 0) continue;
    for (const auto& value : option->results())
      if (value.empty()) return refuse(option->get_name() + ": the value is empty");
  }
  // The count decides, not the path: --images wins over --checked even when it names the default
  // folder.
  if (checked && images_option->count() == 0) o.images = QM_CHECKED_IMAGE_DIR;
  if (!root.empty()) o.root = root;
  for (const auto& f : install) {
    // Names are checked one by one in the order given, and the first bad one refuses the whole
    // command line.
    if (auto why = check_install_name(f)) return refuse(*why);
    o.install.emplace_back(f);
  }
  // When the option is not given, the list that RunOptions starts with stays, which holds both
  // programs.
  if (!programs.empty()) {
    auto list = parse_program_list(programs);
    if (auto* why = std::get_if<std::string>(&list)) return refuse("--programs: " + *why);
    o.programs = std::get<std::vector<std::string>>(list);
  }
  if (!script.empty()) o.script = script;
  if (!screenshots.empty()) o.screenshots = screenshots;
  if (!log.empty()) o.log = log;
  if (!record.empty()) o.record = record;
  if (!profile.empty()) o.profile = profile;
  if (!coverage.empty()) o.coverage = coverage;
  // The endpoint is only checked here; the options keep its text, not a parsed address.
  if (!gdb.empty()) {
    if (auto why = check_debug_endpoint(gdb)) return refuse(*why);
    o.gdb = gdb;
  }
  // "none" is tested before the parser, which would refuse it for having no colon. With no
  // --account neither branch runs and the choice stays DemoAccount.
  if (account == "none") {
    o.account = KeepSettings{};
  } else if (!account.empty()) {
    auto a = parse_account(account);
    if (auto* why = std::get_if<std::string>(&a)) return refuse("--account: " + *why);
    o.account = std::get<Account>(a);
  }
  auto s = parse_service(service);
  if (auto* why = std::get_if<std::string>(&s)) return refuse("--service: " + *why);
  o.service = std::get<ServiceChoice>(s);
  // Runs on every command line, so the default text "2s", not the initial value in RunOptions, is
  // what counts when --patience is not given.
  auto p = parse_duration(patience);
  if (!p) return refuse("--patience: bad duration '" + patience + "': use forms like 500ms, 2s");
  o.patience = *p;
  if (!run_for.empty()) {
    auto d = parse_duration(run_for);
    // "0" alone has no unit, but it means what "0s" does.
    if (run_for.find_first_not_of('0') == std::string::npos) d = Millis(0);
    // "0" and "000" arrive here as zero, so they get the reason about virtual time further down
    // and not the one about a bad duration.
    if (!d)
      return refuse("--for: bad duration '" + run_for + "': use forms like 90s, 10m, 24h, 1h30m, up to " +
                    kLongestDurationText);
    // Nothing would run: the script's first line and the agent's start are
    // at 0 s or later, and the run ends before the clock has moved.
    if (d->count() == 0)
      return refuse("--for " + run_for + ": a run needs some virtual time, from 1ms up to " + kLongestDurationText);
    o.run_for = *d;
  }
  // Each conflict is tested on the filled options, so this block has to stay below the ones for
  // --for and --gdb. A malformed --for is therefore reported as such before its conflict with
  // --serve.
  if (!serve.empty()) {
    auto a = parse_serve_address(serve);
    if (auto* why = std::get_if<std::string>(&a)) return refuse("--serve: " + *why);
    if (o.run_for) return refuse("--for and --serve: the live phone runs until the page or Ctrl-C stops it");
    if (o.realtime) return refuse("--realtime and --serve: the live page sets the clock's speed");
    // A debugger holds the phone still between its commands, the page runs
    // it on: one of them drives the clock.
    if (o.gdb) return refuse("--gdb and --serve: a debugger and the live page cannot both drive the phone; use one");
    o.serve = std::get<ServeAddress>(a);
  }
  return o;
}

}  // namespace qmphone
