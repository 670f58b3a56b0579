#include "tools/qmphone/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <ostream>

#include "phone/lib/sockets/route_table.h"

#ifndef QM_IMAGE_DIR
#define QM_IMAGE_DIR "images"
#endif
#ifndef QM_ASSET_DIR
#define QM_ASSET_DIR "assets"
#endif

namespace qmphone {

std::optional<Account> parse_account(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return Account{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::variant<ServiceChoice, std::string> parse_service(std::string_view text) {
  if (text == "builtin") return BuiltinService{};
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return std::string("expected 'builtin' or HOST:PORT, got '") + std::string(text) + "'";
  std::string host(text.substr(0, colon));
  const auto port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0 ||
      port > 65535)
    return "bad port '" + std::string(port_text) + "' in '" + std::string(text) + "': use 1..65535";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  // The phone must never reach anything off this machine, so only loopback
  // endpoints can stand in for the service.
  if (!phone::net::loopback_endpoint(host, static_cast<std::uint16_t>(port)))
    return "refusing service endpoint '" + std::string(text) +
           "': only loopback endpoints are allowed (127.0.0.0/8, localhost or ::1)";
  return ServiceEndpoint{host, static_cast<std::uint16_t>(port)};
}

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
  if (!phone::net::loopback_endpoint(host, 1))
    return "refusing to serve on '" + std::string(text) +
           "': only loopback addresses are allowed (127.0.0.0/8, localhost or ::1)";
  return ServeAddress{host, static_cast<std::uint16_t>(port)};
}

std::variant<RunOptions, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                 std::ostream& err) {
  RunOptions o;
  o.images = QM_IMAGE_DIR;
  o.assets = QM_ASSET_DIR;
  std::string root, account, service = "builtin", run_for, script, screenshots, log, serve;

  CLI::App app{"qmphone: runs the notifier and its launcher in the emulated phone, against a service peer"};
  app.add_option("--root", root, "The phone's root folder (default: a fresh temporary folder); an existing one is reused");
  app.add_option("--images", o.images, "Folder with qmagent.elf and qmopen.elf")->capture_default_str();
  app.add_option("--assets", o.assets, "Folder with the agent's img/ and Sounds/")->capture_default_str();
  app.add_option("--account", account,
                 "EMAIL:PASSWORD written into the settings through the phone's settings editor; "
                 "'none' leaves the settings as they are (default: the built-in peer's demo account)");
  app.add_option("--service", service, "'builtin' (the peer in-process) or HOST:PORT of a loopback service")
      ->capture_default_str();
  app.add_option("--for", run_for, "Virtual time to run: 90s, 10m, 24h (default: the script's length, or 90s)");
  app.add_flag("--realtime", o.realtime, "Let ticks follow the wall clock");
  app.add_option("--script", script, "File of timed actions");
  app.add_option("--screenshots", screenshots, "Folder for the screenshots and the contact sheet");
  app.add_flag("--trace", o.trace, "Print the call trace");
  app.add_flag("--stats", o.stats, "Count guest instructions and service calls per program and print them at the end");
  app.add_option("--log", log, "Write the event log to FILE as JSON lines");
  app.add_option("--serve", serve,
                 "[HOST:]PORT: run the phone live, with a page to watch and drive it, on a loopback address "
                 "(port 0: a free one); --script is the opening scene");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err);
  }

  auto refuse = [&](const std::string& why) {
    err << "qmphone: " << why << "\n";
    return 2;
  };
  if (!root.empty()) o.root = root;
  if (!script.empty()) o.script = script;
  if (!screenshots.empty()) o.screenshots = screenshots;
  if (!log.empty()) o.log = log;
  if (account == "none") {
    o.account = KeepSettings{};
  } else if (!account.empty()) {
    auto a = parse_account(account);
    if (!a) return refuse("--account: expected EMAIL:PASSWORD or 'none'");
    o.account = *a;
  }
  auto s = parse_service(service);
  if (auto* why = std::get_if<std::string>(&s)) return refuse("--service: " + *why);
  o.service = std::get<ServiceChoice>(s);
  if (!run_for.empty()) {
    auto d = parse_duration(run_for);
    if (!d || d->count() == 0) return refuse("--for: bad duration '" + run_for + "': use forms like 90s, 10m, 24h");
    o.run_for = *d;
  }
  if (!serve.empty()) {
    auto a = parse_serve_address(serve);
    if (auto* why = std::get_if<std::string>(&a)) return refuse("--serve: " + *why);
    if (o.run_for) return refuse("--for and --serve: the live phone runs until the page or Ctrl-C stops it");
    if (o.realtime) return refuse("--realtime and --serve: the live page sets the clock's speed");
    o.serve = std::get<ServeAddress>(a);
  }
  return o;
}

}  // namespace qmphone
