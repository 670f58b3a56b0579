// qmservice: runs the service peer's loop in this thread until SIGINT or
// SIGTERM.
#include <poll.h>
#include <sys/signalfd.h>

#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "tools/qmservice/command_line.h"
#include "tools/qmservice/service_peer.h"
#include "tools/qmservice/socket_io.h"

int main(int argc, char** argv) {
  auto parsed = qmservice::parse_command_line(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const auto& c = std::get<qmservice::CommandLine>(parsed);

  std::ofstream log_file;
  if (!c.log_path.empty()) {
    log_file.open(c.log_path, std::ios::app);
    if (!log_file) {
      std::cerr << "qmservice: cannot open the log file " << c.log_path << "\n";
      return qmservice::kExitUsage;
    }
  }
  qmservice::PeerOptions options;
  options.idle_timeout = c.idle_timeout;
  options.max_connections = c.max_connections;
  const bool verbose = c.verbose;
  if (log_file.is_open() || verbose) {
    options.request_line = [&log_file, verbose](const std::string& line) {
      if (log_file.is_open()) log_file << line << std::endl;
      if (verbose) std::cerr << line << std::endl;
    };
  }
  qmservice::ServicePeer peer(options);
  for (const auto& account : c.accounts) peer.add_account(account.email, account.password);
  for (const auto& option : c.counters) {
    if (!option.email.empty()) {
      peer.set_counters(option.email, option.counters);
      continue;
    }
    for (const auto& account : c.accounts) peer.set_counters(account.email, option.counters);
  }
  peer.set_fault(c.fault.fault, c.fault.count);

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
    return qmservice::kExitCannotServe;
  }

  try {
    std::cout << peer.open(c.port, qmservice::Waiting::Epoll) << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "qmservice: cannot listen: " << error.what() << "\n";
    return qmservice::kExitCannotServe;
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
  return qmservice::kExitStopped;
}
