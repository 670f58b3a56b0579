// gdb-multiarch against `qmphone --gdb 127.0.0.1:0`, for the tests of gdb
// sessions: the runner is started, says where its stub listens, and each
// debugger runs in batch mode in turn, or a client of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "phone/firmware/program_table/elf_image.h"
#include "phone/machine/guest_memory.h"
#include "phone/gdb/rsp_codec.h"
#include "tests/rsp_client.h"

extern char** environ;

namespace qmtest::gdbtest {

using qmtest::RawClient;

namespace fs = std::filesystem;

inline constexpr const char* kGdb = "/usr/bin/gdb-multiarch";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

struct Session {
  int runner_status = -1;
  std::string runner_out, runner_err, gdb_out;
  std::vector<std::string> gdb_outs;  // one for each debugger, in turn
};

// One gdb-multiarch in batch mode: its own file (none when empty), its
// commands before and after `target remote`, and when to press Ctrl-C.
struct GdbRun {
  std::string file;
  std::vector<std::string> before, commands;
  std::string interrupt_when;  // SIGINT to gdb once the runner's output matches
};

class GdbFixture : public ::testing::Test {
 protected:
  GdbFixture() {
    std::mt19937_64 rng{std::random_device{}()};
    dir_ = fs::temp_directory_path() / ("qmphone-gdb-" + std::to_string(rng()));
    fs::create_directories(dir_);
  }
  ~GdbFixture() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // Starts the runner with --gdb 127.0.0.1:0, reads the port from its
  // start-up line, runs each gdb in batch mode in turn, and waits for all.
  // The wall-clock bounds only keep a broken build from hanging.
  Session run(std::vector<std::string> runner_args, const std::vector<GdbRun>& gdbs) {
    Session s = run_with(std::move(runner_args), [&](const std::string& port, int runner_out, Session& s) {
      for (const GdbRun& g : gdbs) s.gdb_outs.push_back(run_gdb(g, port, runner_out, s));
    });
    if (!s.gdb_outs.empty()) s.gdb_out = s.gdb_outs.front();
    return s;
  }
  Session run(std::vector<std::string> runner_args, const std::string& elf, const std::vector<std::string>& commands) {
    return run(std::move(runner_args), {GdbRun{elf, {}, commands, {}}});
  }

  std::string run_gdb(const GdbRun& run, const std::string& port, int runner_out, Session& s) {
    std::vector<std::string> g = {kGdb, "-batch", "-nx"};
    if (!run.file.empty()) g.push_back(run.file);
    for (const auto& c : run.before) g.insert(g.end(), {"-ex", c});
    g.insert(g.end(), {"-ex", "target remote 127.0.0.1:" + port});
    for (const auto& c : run.commands) g.insert(g.end(), {"-ex", c});
    const auto gdb_out = dir_ / "gdb.txt";
    posix_spawn_file_actions_t ga;
    posix_spawn_file_actions_init(&ga);
    posix_spawn_file_actions_addopen(&ga, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&ga, 1, gdb_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&ga, 1, 2);
    posix_spawn_file_actions_addclose(&ga, runner_out);
    pid_t gdb = 0;
    auto gargv = argv_of(g);
    if (posix_spawn(&gdb, kGdb, &ga, nullptr, gargv.data(), environ) == 0) {
      // The runner's output is read meanwhile, so it never blocks on a full
      // pipe, and tells when to interrupt.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool interrupted = run.interrupt_when.empty();
      pollfd fds[2] = {{static_cast<int>(syscall(SYS_pidfd_open, gdb, 0)), POLLIN, 0}, {runner_out, POLLIN, 0}};
      while (fds[0].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          kill(gdb, SIGKILL);
          break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;  // gdb has ended
        if (fds[1].revents) {
          char buf[4096];
          ssize_t n = ::read(runner_out, buf, sizeof buf);
          if (n <= 0) fds[1].fd = -1;  // the runner has ended; poll skips it
          else s.runner_out.append(buf, static_cast<std::size_t>(n));
        }
        if (!interrupted && std::regex_search(s.runner_out, std::regex(run.interrupt_when))) {
          kill(gdb, SIGINT);
          interrupted = true;
        }
      }
      if (fds[0].fd >= 0) ::close(fds[0].fd);
      int st = 0;
      waitpid(gdb, &st, 0);
    }
    posix_spawn_file_actions_destroy(&ga);
    return slurp(gdb_out);
  }

  // The same with any client of the port.
  using Client = std::function<void(const std::string& port, int runner_out, Session& s)>;
  Session run_with(std::vector<std::string> runner_args, const Client& client) {
    Session s;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return s;
    std::vector<std::string> args = {"timeout", "120", QMPHONE_EXECUTABLE, "--gdb", "127.0.0.1:0"};
    args.insert(args.end(), runner_args.begin(), runner_args.end());
    const auto err = dir_ / "runner-stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t runner = 0;
    auto argv = argv_of(args);
    int spawned = posix_spawnp(&runner, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    if (spawned != 0) {
      close(out_pipe[0]);
      return s;
    }

    // The runner says where it listens before it waits for the debugger.
    const std::regex listening("gdb stub at 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    std::string port;
    while (port.empty() && read_some(out_pipe[0], s.runner_out)) {
      if (std::regex_search(s.runner_out, m, listening)) port = m[1];
    }
    if (!port.empty()) client(port, out_pipe[0], s);
    while (read_some(out_pipe[0], s.runner_out)) {
    }
    close(out_pipe[0]);
    int wstatus = 0;
    waitpid(runner, &wstatus, 0);
    s.runner_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    s.runner_err = slurp(err);
    return s;
  }

  // False at the end of the stream; waits at most timeout_ms for bytes.
  static bool read_some(int fd, std::string& into, int timeout_ms = 60'000) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r == 0) return timeout_ms < 60'000;
    if (r < 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  static std::string image(const std::string& name) { return (fs::path(QM_IMAGE_DIR) / (name + ".elf")).string(); }

  // Where `symbol` stands in the agent's image, before loading; 0 when absent.
  static std::uint32_t agent_symbol(const std::string& symbol) { return qmtest::image_symbol(image("qmagent"), symbol); }

  void SetUp() override { ASSERT_TRUE(fs::exists(kGdb)) << "gdb-multiarch is missing: run scripts/install-deps"; }

  fs::path dir_;
};

inline std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The value gdb printed for $N, as its text after "$N = ".
inline std::string printed(const std::string& out, int n) {
  std::smatch m;
  const std::regex re("\\$" + std::to_string(n) + " = ([^\n]*)");
  return std::regex_search(out, m, re) ? std::string(m[1]) : "(not printed)";
}

}  // namespace qmtest::gdbtest
