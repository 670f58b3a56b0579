// qmservice: runs the service peer's loop in this thread until SIGINT or
// SIGTERM.
#include <CLI/CLI.hpp>

#include <poll.h>
#include <sys/signalfd.h>

#include <csignal>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/qmservice/fault.h"
#include "tools/qmservice/option_texts.h"
#include "tools/qmservice/service_peer.h"
#include "tools/qmservice/socket_io.h"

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
  app.footer("Faults:\n" + qmservice::fault_help());
  std::uint16_t port = 0;
  std::vector<std::string> accounts;
  std::vector<std::string> counters;
  std::string fault = "none";
  double idle_seconds = 10;
  std::size_t max_connections = qmservice::PeerOptions{}.max_connections;
  std::string log_path;
  bool verbose = false;
  app.add_option("--port", port, "Port to listen on; 0 takes a free one")->capture_default_str();
  app.add_option("--account", accounts, "EMAIL:PASSWORD of an account (repeatable)")
      ->check(option_validator(qmservice::parse_account_option, "EMAIL:PASSWORD"));
  app.add_option("--counters", counters,
                 "[EMAIL:]KEY=N[,KEY=N]... with KEY messages, friends, events, photos, videos or groups; "
                 "without EMAIL for every account (repeatable)")
      ->check(option_validator(qmservice::parse_counters_option, "[EMAIL:]KEY=N,..."));
  app.add_option("--fault", fault, "NAME[:COUNT]: " + qmservice::fault_name_list() + " (see Faults below)")
      ->check(option_validator(qmservice::parse_fault_option, "NAME[:COUNT]"));
  app.add_option("--idle-timeout", idle_seconds,
                 "Seconds a connection may stay open without delivering its request (or taking the answer) "
                 "before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(0.001, 86400.0));
  app.add_option("--max-connections", max_connections, "Connections held at once; more wait in the backlog")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--log", log_path, "Append one line per request to FILE: time, method, path, status, bytes, "
                                    "fault (cookie values and the query are never written)")
      ->option_text("FILE");
  app.add_flag("-v,--verbose", verbose, "The same request lines on stderr");
  CLI11_PARSE(app, argc, argv);

  std::ofstream log_file;
  if (!log_path.empty()) {
    log_file.open(log_path, std::ios::app);
    if (!log_file) {
      std::cerr << "qmservice: cannot open the log file " << log_path << "\n";
      return 2;
    }
  }
  qmservice::PeerOptions options;
  options.idle_timeout = std::chrono::milliseconds(static_cast<long long>(idle_seconds * 1000));
  options.max_connections = max_connections;
  if (log_file.is_open() || verbose) {
    options.request_line = [&log_file, verbose](const std::string& line) {
      if (log_file.is_open()) log_file << line << std::endl;
      if (verbose) std::cerr << line << std::endl;
    };
  }
  qmservice::ServicePeer peer(options);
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

  // The signals arrive as a descriptor in the same poll as the peer's. A
  // shell starts background jobs with SIGINT ignored, and an ignored signal
  // is never queued, so the default is put back first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const qmservice::Fd signals_fd(::signalfd(-1, &signals, SFD_CLOEXEC));
  if (!signals_fd) {
    std::cerr << "qmservice: cannot watch for signals\n";
    return 1;
  }

  try {
    std::cout << peer.open(port, qmservice::Waiting::Epoll) << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "qmservice: cannot listen: " << error.what() << "\n";
    return 1;
  }
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{signals_fd.get(), POLLIN, 0});
    peer.append_pollfds(fds);
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    peer.pump();
  }
  peer.stop();
  return 0;
}
