// qmservice: runs the service peer until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/qmservice/option_texts.h"
#include "tools/qmservice/service_peer.h"

namespace {

template <typename Parse>
CLI::Validator option_validator(Parse parse, std::string what) {
  return CLI::Validator(
      [parse, what](std::string& text) { return parse(text) ? std::string{} : "not " + what + ": " + text; },
      what);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Service peer: answers the agent's login and feed requests on 127.0.0.1"};
  std::uint16_t port = 0;
  std::vector<std::string> accounts;
  std::vector<std::string> counters;
  std::string fault = "none";
  app.add_option("--port", port, "Port to listen on; 0 takes a free one")->capture_default_str();
  app.add_option("--account", accounts, "EMAIL:PASSWORD of an account (repeatable)")
      ->check(option_validator(qmservice::parse_account_option, "EMAIL:PASSWORD"));
  app.add_option("--counters", counters,
                 "[EMAIL:]KEY=N[,KEY=N]... with KEY messages, friends, events, photos, videos or groups; "
                 "without EMAIL for every account (repeatable)")
      ->check(option_validator(qmservice::parse_counters_option, "[EMAIL:]KEY=N,..."));
  app.add_option("--fault", fault,
                 "NAME[:COUNT]: none, refuse, reset, stall, dribble, oversize, error-page, "
                 "login-without-cookies")
      ->check(option_validator(qmservice::parse_fault_option, "NAME[:COUNT]"));
  CLI11_PARSE(app, argc, argv);

  qmservice::ServicePeer peer;
  for (const std::string& text : accounts) {
    const auto option = qmservice::parse_account_option(text);
    peer.add_account(option->email, option->password);
  }
  for (const std::string& text : counters) {
    const auto option = qmservice::parse_counters_option(text);
    if (!option->email.empty()) {
      if (!peer.set_counters(option->email, option->counters)) {
        std::cerr << "qmservice: --counters names an unknown account: " << option->email << "\n";
        return 2;
      }
      continue;
    }
    for (const std::string& account : accounts) {
      peer.set_counters(qmservice::parse_account_option(account)->email, option->counters);
    }
  }
  const auto fault_option = qmservice::parse_fault_option(fault);
  peer.set_fault(fault_option->fault, fault_option->count);

  // Blocked before the peer's threads exist, so only sigwait sees them. A
  // shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait, so the default is put back first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    std::cout << peer.start(port) << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "qmservice: cannot listen: " << error.what() << "\n";
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  peer.stop();
  return 0;
}
