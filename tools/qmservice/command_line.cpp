#include "tools/qmservice/command_line.h"

#include <algorithm>

#include "tools/command_line/usage.h"
#include "phone/lib/bcfg/field_text.h"
#include "tools/qmservice/service_peer.h"

namespace qmservice {

namespace {

using qm_command_line::accepting;

std::string help_footer() {
  const qm_command_line::ExitStatus statuses[] = {
      {"0", "stopped by SIGINT (Ctrl-C) or SIGTERM"},
      {"1", "the port could not be listened on"},
      {"2", "usage: a bad option, an account the agent cannot send, --counters for an unknown account, or a --log "
            "file that cannot be opened"},
  };
  return "Accounts are given in UTF-8 and compared as the agent sends them, in Windows-1251.\n\n"
         "Faults:\n" + fault_help() + "\n" + qm_command_line::exit_status_help(statuses);
}

// A text given in UTF-8 as the agent sends it, in Windows-1251, or why it
// cannot be.
phone::bcfg::Result<std::string> in_agent_encoding(std::string_view utf8, std::string_view what) {
  auto cp1251 = phone::bcfg::to_cp1251_exact(utf8);
  if (!cp1251)
    return phone::bcfg::Error{std::string(what) + " cannot be sent as the agent sends it, in Windows-1251: " +
                              cp1251.error()};
  return cp1251;
}

// The e-mail and password in the agent's encoding, or why not. The text
// itself is not repeated: it holds a password.
std::variant<AccountOption, std::string> account_in_agent_encoding(const std::string& text) {
  const auto account = parse_account_option(text);
  if (!account) return std::string("expected EMAIL:PASSWORD");
  auto email = in_agent_encoding(account->email, "the e-mail");
  if (!email) return email.error();
  auto password = in_agent_encoding(account->password, "the password");
  if (!password) return password.error();
  return AccountOption{*email, *password};
}

}  // namespace

std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                  std::ostream& err) {
  CommandLine c;
  c.max_connections = PeerOptions{}.max_connections;
  std::vector<std::string> accounts, counters;
  std::string fault = "none";
  double idle_seconds = 10;

  CLI::App app{"qmservice: the service peer; answers the agent's login and feed requests on 127.0.0.1"};
  app.name("qmservice");
  qm_command_line::add_version_flag(app);
  app.add_option("--port", c.port, "Port to listen on; 0 takes a free one")->type_name("PORT")->capture_default_str();
  app.add_option("--account", accounts, "EMAIL:PASSWORD of an account (repeatable)")
      ->type_name("EMAIL:PASSWORD")
      ->check(CLI::Validator(
          [](std::string& text) {
            auto account = account_in_agent_encoding(text);
            const auto* why = std::get_if<std::string>(&account);
            return why ? *why : std::string{};
          },
          ""));
  app.add_option("--counters", counters,
                 "[EMAIL:]KEY=N[,KEY=N]... with KEY " + counter_name_list() +
                     "; without EMAIL for every account (repeatable)")
      ->type_name("[EMAIL:]KEY=N,...")
      ->check(accepting([](const std::string& t) { return parse_counters_option(t).has_value(); },
                        "expected [EMAIL:]KEY=N[,KEY=N]... with KEY " + counter_name_list()));
  app.add_option("--fault", fault, "One of " + fault_name_list() + ", with :COUNT for the next COUNT uses (see Faults below)")
      ->type_name("NAME[:COUNT]")
      ->check(accepting([](const std::string& t) { return parse_fault_option(t).has_value(); },
                        "expected NAME[:COUNT] with NAME one of " + fault_name_list()));
  app.add_option("--idle-timeout", idle_seconds,
                 "Seconds (0.001 to 86400) a connection may stay open without delivering its request (or taking the "
                 "answer) before it is closed")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(CLI::Range(0.001, 86400.0).description(""));
  app.add_option("--max-connections", c.max_connections,
                 "Connections held at once (1 to 1048576); when full, the one idle longest is closed for a newcomer")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20).description(""));
  app.add_option("--log", c.log_path, "Append one line per request to FILE: time, method, path, status, bytes, "
                                      "fault (cookie values and the query are never written)")
      ->type_name("FILE");
  app.add_flag("-v,--verbose", c.verbose, "The same request lines on stderr");
  app.footer(help_footer());
  if (auto status = qm_command_line::parse(app, argc, argv, out, err)) return *status;

  for (const auto& text : accounts) c.accounts.push_back(std::get<AccountOption>(account_in_agent_encoding(text)));
  for (const auto& text : counters) {
    auto option = *parse_counters_option(text);
    if (!option.email.empty()) {
      const auto email = in_agent_encoding(option.email, "the e-mail");
      const bool known = email && std::any_of(c.accounts.begin(), c.accounts.end(),
                                              [&](const AccountOption& a) { return a.email == *email; });
      if (!known) return qm_command_line::refuse(app, "--counters names an unknown account: " + option.email, err);
      option.email = *email;
    }
    c.counters.push_back(std::move(option));
  }
  c.fault = *parse_fault_option(fault);
  c.idle_timeout = std::chrono::milliseconds(static_cast<long long>(idle_seconds * 1000));
  return c;
}

}  // namespace qmservice
