// The runner's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/qmphone/duration.h"

namespace qmphone {

struct Account {
  std::string email;
  std::string password;
};

// The account of the settings: the built-in peer's demo account, one given
// on the command line, or the settings left as they are ("none").
struct DemoAccount {};
struct KeepSettings {};
using AccountChoice = std::variant<DemoAccount, Account, KeepSettings>;

struct BuiltinService {};
struct ServiceEndpoint {
  std::string host;  // numeric loopback address, as given ("127.0.0.1", "::1")
  std::uint16_t port = 0;
};
using ServiceChoice = std::variant<BuiltinService, ServiceEndpoint>;

// Where the live page is served: a loopback address; port 0 picks a free one.
struct ServeAddress {
  std::string host;  // numeric, "127.0.0.1" or "::1"
  std::uint16_t port = 0;
};

struct RunOptions {
  std::optional<std::filesystem::path> root;  // none: a fresh temporary folder
  std::filesystem::path images;               // qmagent.elf, qmopen.elf
  bool heap_check = false;                    // the phone's heap checker
  std::vector<std::string> programs{"qmagent", "qmopen"};  // ours to install (program_set.h)
  std::vector<std::filesystem::path> install;              // other programs, NAME.elf
  std::filesystem::path assets;               // img/, Sounds/
  AccountChoice account = DemoAccount{};
  ServiceChoice service = BuiltinService{};
  std::optional<Millis> run_for;  // none: as long as the script needs, or 90 s
  bool realtime = false;
  // Wall time the phone waits for an outside service's bytes before its
  // clock may jump to the next timer.
  Millis patience{2000};
  std::optional<std::filesystem::path> script;  // "-": the standard input
  std::optional<std::filesystem::path> screenshots;
  std::optional<std::filesystem::path> record;  // the whole run's screen, an animated WebP
  bool trace = false;
  bool stats = false;  // guest instructions and service calls per program
  std::optional<std::filesystem::path> log;
  std::optional<std::filesystem::path> profile;   // callgrind file of the programs' costs
  std::optional<std::filesystem::path> coverage;  // lcov tracefile of the programs' lines
  std::optional<ServeAddress> serve;  // --serve: the live page instead of a batch run
  std::optional<std::string> gdb;  // [HOST:]PORT of a gdb stub, loopback only
};

// "EMAIL:PASSWORD", split at the first ':'; neither may be empty. The
// reason otherwise, without the text (it may hold a password).
std::variant<Account, std::string> parse_account(std::string_view text);

// "builtin", or HOST:PORT with a loopback host: 127.0.0.0/8, localhost or
// ::1 ("::1:8080" or "[::1]:8080"). Anything else gives the reason.
std::variant<ServiceChoice, std::string> parse_service(std::string_view text);

// "PORT" (on 127.0.0.1) or HOST:PORT for --serve, loopback only as for
// --service, port 0..65535. Anything else gives the reason.
std::variant<ServeAddress, std::string> parse_serve_address(std::string_view text);

// The end of --help: the exit codes and the script's actions.
std::string help_footer();

// Parses argv. On --help, --version or an error it prints to out/err and
// gives the exit status instead of options: 0, or 2 for every usage error.
std::variant<RunOptions, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                 std::ostream& err);

}  // namespace qmphone
