#include "fuzz/support/snapshot.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/finding_line.h"
#include "fuzz/support/guest_coverage.h"

// Bounds of the compiler's coverage counters; absent (null) in builds
// without them.
extern "C" {
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak));
}

namespace fuzz {

namespace {

struct Counters {
  std::uint8_t* begin;
  std::size_t size;
};

Counters host_counters() {
  if (!__start___sancov_cntrs || !__stop___sancov_cntrs) return {nullptr, 0};
  return {__start___sancov_cntrs, static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs)};
}

std::uint8_t* shared_area(std::size_t size) {
  static std::uint8_t* area = nullptr;
  static std::size_t area_size = 0;
  // Mapped once, at the first size asked for, and kept; a larger request later gets null, and the
  // run then goes on without merging coverage.
  if (!area && size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    area = static_cast<std::uint8_t*>(p);
    area_size = size;
  }
  return size <= area_size ? area : nullptr;
}

void on_alarm(int) {
  report_finding("the phone stopped moving its clock (the run did not end)");
  _exit(3);
}

}  // namespace

void run_in_snapshot(const Run& run, unsigned wall_seconds) {
  Counters host = host_counters();
  auto guest = guest_counters();
  std::size_t total = host.size + guest.size();
  std::uint8_t* shared = shared_area(total);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGALRM, on_alarm);
    alarm(wall_seconds);
    std::string finding = run();
    alarm(0);
    if (shared) {
      if (host.size) std::memcpy(shared, host.begin, host.size);
      if (guest.size()) std::memcpy(shared + host.size, guest.data(), guest.size());
    }
    if (!finding.empty()) {
      std::fflush(stderr);
      report_finding(finding.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (shared) {
      for (std::size_t i = 0; i < host.size; ++i) host.begin[i] |= shared[i];
      for (std::size_t i = 0; i < guest.size(); ++i) guest[i] |= shared[host.size + i];
    }
    return;
  }
  if (WIFSIGNALED(status)) {
    char why[64];
    std::snprintf(why, sizeof why, "the run ended by signal %d", WTERMSIG(status));
    report_finding(why);
  }
  std::abort();
}

}  // namespace fuzz
