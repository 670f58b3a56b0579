#include "phone/machine/stop_request.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace phone {

namespace {

std::atomic<int> g_reason{0};
static_assert(std::atomic<int>::is_always_lock_free);

void renew_in_child();

// Made before main, so the signal handler never has to make it. A forked
// child gets one of its own: a request there is not its parent's.
struct StopLine {
  StopLine() { ::pthread_atfork(nullptr, nullptr, renew_in_child); }
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
} g_line;

void renew_in_child() {
  if (g_line.fd >= 0) ::close(g_line.fd);
  g_line.fd = ::eventfd(g_reason.load() != 0 ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
}

}  // namespace

void request_stop(int reason) noexcept {
  int expected = 0;
  if (!g_reason.compare_exchange_strong(expected, reason)) return;
  if (g_line.fd < 0) return;
  const std::uint64_t one = 1;
  ssize_t written = ::write(g_line.fd, &one, sizeof one);
  (void)written;  // a full counter is readable all the same
}

int stop_requested() noexcept { return g_reason.load(std::memory_order_relaxed); }

int stop_descriptor() noexcept { return g_line.fd; }

void clear_stop_request() noexcept {
  std::uint64_t value = 0;
  if (g_line.fd >= 0) {
    ssize_t got = ::read(g_line.fd, &value, sizeof value);
    (void)got;  // nothing to read is the usual case
  }
  g_reason.store(0);
}

}  // namespace phone
