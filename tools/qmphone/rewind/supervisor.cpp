#include "tools/qmphone/rewind/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/qmphone/exit_codes.h"
#include "tools/qmphone/rewind/checkpoint_list.h"
#include "tools/qmphone/rewind/frames.h"
#include "tools/qmphone/rewind/phone_process.h"

namespace qmphone::rewind {

namespace fs = std::filesystem;

namespace {

// The phone that asked to go back ends once its copy has arrived; one that
// does not within this much wall time is made to.
constexpr auto kOldPhoneEnds = std::chrono::seconds(10);
// A checkpoint answers a resume at once: it only forks.
constexpr auto kCheckpointAnswers = std::chrono::seconds(10);

// SIGINT and SIGTERM reach the supervisor's loop through a pipe, a byte of
// the signal's number each. The phone's processes are in a process group
// of their own, so a signal to the run's group (a terminal's Ctrl-C, the
// `timeout` command) reaches them once, passed on from here.
int g_signal_pipe = -1;

extern "C" void on_signal(int signal) {
  const auto byte = static_cast<unsigned char>(signal);
  const int saved = errno;
  if (g_signal_pipe >= 0) {
    ssize_t n = ::write(g_signal_pipe, &byte, 1);
    (void)n;
  }
  errno = saved;
}

void flush_outputs() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

struct Supervisor::State {
  explicit State(SupervisorOptions o) : options(std::move(o)) {}

  SupervisorOptions options;
  Hooks hooks;
  fs::path folder;
  CheckpointList checkpoints;
  std::vector<pid_t> pids;     // every copy the run made, to reap at its end
  std::vector<pid_t> dropped;  // copies told to end, reaped as the run goes

  // The phone's channel is written from any thread (send_app).
  std::mutex mutex;
  Channel phone;
  pid_t phone_pid = 0;
  bool switching = false;          // a rewind is under way: the driver's messages wait
  std::vector<std::string> held;   // for whichever process runs the phone after it
  bool ended = false;

  int pipe_read = -1;
  int signals = 0;
  int last_signal = 0;
  bool cancelled = false;  // a signal came during a rewind

  bool send_phone(std::uint32_t type, const std::string& bytes) {
    std::lock_guard lock(mutex);
    return phone.send(type, bytes);
  }
  void hand_over(bool to_new, Channel fresh, pid_t pid, std::uint32_t type, const std::string& bytes) {
    std::lock_guard lock(mutex);
    if (to_new) {
      phone = std::move(fresh);
      phone_pid = pid;
    }
    switching = false;
    phone.send(type, bytes);
    for (auto& h : held) phone.send(frames::kApp, h);
    held.clear();
  }

  void retire(Checkpoint& c) {
    c.channel = Channel();  // its copy ends as its channel closes
    if (c.pid > 0) dropped.push_back(c.pid);
    std::error_code ec;
    fs::remove_all(c.folder, ec);
  }
  void retire(std::vector<Checkpoint> gone) {
    for (auto& c : gone) retire(c);
  }

  // Signals waiting in the pipe; true when one asks the run to stop.
  bool take_signals() {
    bool any = false;
    unsigned char byte;
    while (::read(pipe_read, &byte, 1) == 1) {
      any = true;
      ++signals;
      last_signal = byte;
      pid_t to;
      {
        std::lock_guard lock(mutex);
        to = phone_pid;
      }
      if (to > 0) ::kill(to, last_signal);
    }
    return any;
  }

  struct Copy {
    Channel channel;
    pid_t pid = 0;
  };
  std::optional<Copy> resume(std::size_t index, const RewindTarget& target, const std::string& state, bool probe,
                             const std::vector<int>& fds) {
    Checkpoint& c = checkpoints[index];
    if (!c.channel.send(frames::kResume, frames::Writer().target(target).text(state).u64(probe ? 1 : 0).bytes(), fds))
      return std::nullopt;
    auto f = c.channel.receive(std::chrono::steady_clock::now() + kCheckpointAnswers);
    if (!f || f->type != frames::kResumed || f->fds.empty()) return std::nullopt;
    frames::Reader r(f->bytes);
    const auto pid = static_cast<pid_t>(r.u64());
    if (pid <= 0) return std::nullopt;
    pids.push_back(pid);
    return Copy{Channel(std::move(f->fds.front())), pid};
  }

  // Waits for the copy's frame of `type`, passing on its driver's messages
  // (progress); nothing when it ended first or a signal came.
  std::optional<Frame> wait_for(Copy& copy, std::uint32_t type) {
    for (;;) {
      while (auto f = copy.channel.receive(std::chrono::steady_clock::now())) {
        if (f->type == type) return f;
        if (f->type == frames::kApp && hooks.on_app) hooks.on_app(f->bytes);
      }
      if (copy.channel.gone()) return std::nullopt;
      pollfd fds[2] = {{copy.channel.fd(), POLLIN, 0}, {pipe_read, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::nullopt;
      if ((fds[1].revents & POLLIN) && take_signals()) {
        cancelled = true;
        ::kill(copy.pid, SIGKILL);
        return std::nullopt;
      }
    }
  }

  void refuse(const std::string& why) { hand_over(false, {}, 0, frames::kRefused, why); }

  void go_back(Frame& request) {
    frames::Reader r(request.bytes);
    const RewindTarget target = r.target();
    const std::string state = r.text();
    {
      std::lock_guard lock(mutex);
      switching = true;
    }
    if (checkpoints.size() == 0) return refuse("the run has no checkpoint to go back to yet");
    auto index = checkpoints.newest_for(target);
    if (!index)
      return refuse("the run cannot go back before " + position_text(checkpoints[0].at) + ", its first checkpoint");
    std::vector<int> fds;
    for (auto& fd : request.fds) fds.push_back(fd.get());
    const RunPosition from = checkpoints[*index].at;
    auto copy = resume(*index, target, state, false, fds);
    if (!copy) {
      // Its copy has gone (killed from outside): the next rewind takes another.
      Checkpoint gone = checkpoints.take(*index);
      retire(gone);
      return refuse("the checkpoint at " + position_text(from) + " could not be resumed");
    }
    cancelled = false;
    if (!wait_for(*copy, frames::kArrived)) {
      ::kill(copy->pid, SIGKILL);
      return refuse(cancelled ? std::string("stopped by a signal")
                              : "the copy resumed at " + position_text(from) + " ended before it got there");
    }
    // The old future is gone; its folders go once the copy runs on.
    auto gone = checkpoints.drop_after(target);
    // The phone that asked writes what it has left and ends; only then
    // does the copy go on, so their outputs never mix.
    Channel old;
    {
      std::lock_guard lock(mutex);
      phone.send(frames::kEnd, {});
      old = std::move(phone);
    }
    const auto deadline = std::chrono::steady_clock::now() + kOldPhoneEnds;
    while (!old.gone() && std::chrono::steady_clock::now() < deadline) old.receive(deadline);
    if (!old.gone()) ::kill(phone_pid, SIGKILL);
    hand_over(true, std::move(copy->channel), copy->pid, frames::kGoOn, {});
    retire(std::move(gone));
  }

  void probe(Frame& request) {
    frames::Reader r(request.bytes);
    const RunPosition until = r.position();
    const std::string state = r.text();
    {
      std::lock_guard lock(mutex);
      switching = true;
    }
    std::size_t n = 0;
    while (n < checkpoints.size() && checkpoints[n].at.retired < until.retired) ++n;
    cancelled = false;
    for (std::size_t i = n; i-- > 0;) {
      RewindTarget to{RewindTarget::By::kRetired, i + 1 < n ? checkpoints[i + 1].at : until};
      auto copy = resume(i, to, state, true, {});
      if (!copy) continue;  // gone; the searches before it still stand
      auto found = wait_for(*copy, frames::kReport);
      if (cancelled) return refuse("stopped by a signal");
      if (found && !found->bytes.empty()) return hand_over(false, {}, 0, frames::kProbeResult, found->bytes);
    }
    hand_over(false, {}, 0, frames::kProbeResult, {});
  }

  // Serves the phone until the run ends; its exit status.
  int serve() {
    for (;;) {
      while (auto f = phone.receive(std::chrono::steady_clock::now())) {
        switch (f->type) {
          case frames::kCheckpoint: {
            frames::Reader r(f->bytes);
            Checkpoint c;
            c.at = r.position();
            c.pid = static_cast<pid_t>(r.u64());
            c.folder = r.text();
            if (c.pid > 0) pids.push_back(c.pid);
            if (!r.ok() || f->fds.empty()) {
              retire(c);
              break;
            }
            c.channel = Channel(std::move(f->fds.front()));
            retire(checkpoints.add(std::move(c)));
            reap(false);
            break;
          }
          case frames::kGoBack: go_back(*f); break;
          case frames::kProbe: probe(*f); break;
          case frames::kApp:
            if (hooks.on_app) hooks.on_app(f->bytes);
            break;
          case frames::kExit: {
            frames::Reader r(f->bytes);
            return static_cast<int>(r.u64());
          }
          default: break;
        }
      }
      if (phone.gone()) {
        // A second signal ends a phone at once, as it ends a run without
        // us; so does a hang-up, which a phone does not catch.
        if (signals >= 2 || last_signal == SIGHUP) return kExitSignalBase + last_signal;
        std::cerr << "qmphone: the phone's process ended unexpectedly\n";
        return kExitFaults;
      }
      pollfd fds[2] = {{phone.fd(), POLLIN, 0}, {pipe_read, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return kExitFaults;
      if (fds[1].revents & POLLIN) take_signals();
    }
  }

  // Reaps the dropped copies that have ended; with `all`, waits (bounded)
  // for every copy, their channels closed first.
  void reap(bool all) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<pid_t>& which = all ? pids : dropped;
    for (;;) {
      std::vector<pid_t> left;
      for (pid_t p : which) {
        const pid_t r = ::waitpid(p, nullptr, WNOHANG);
        if (r == p) continue;
        // Not ours (its parent copy reaps it) and gone, or still there.
        if (r < 0 && ::kill(p, 0) != 0 && errno == ESRCH) continue;
        left.push_back(p);
      }
      which = std::move(left);
      if (!all || which.empty() || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

Supervisor::Supervisor(SupervisorOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Supervisor::~Supervisor() = default;

int Supervisor::run(const std::function<int(PhoneSide&)>& phone_main, Hooks hooks) {
  State& s = *state_;
  s.hooks = std::move(hooks);
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qmphone-checkpoints-XXXXXX";
    if (::mkdtemp(pattern.data())) s.folder = pattern;
  }
  int pipe_fds[2];
  if (s.folder.empty() || ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "qmphone: cannot set up the run's checkpoints: " << std::strerror(errno) << "\n";
    return kExitSetup;
  }
  s.pipe_read = pipe_fds[0];
  auto [mine, theirs] = Channel::pair();
  flush_outputs();
  // Copies whose parent ended come to us, so that we reap them.
  int was_subreaper = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    mine = Channel();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::setpgid(0, 0);
    // The copies never wait for each other: whoever ends is reaped at once.
    ::signal(SIGCHLD, SIG_IGN);
    PhoneProcess side(std::move(theirs), {s.options.refusal, s.options.root, s.folder, s.options.checkpoint_ticks,
                                          s.options.checkpoint_wall});
    const int status = phone_main(side);
    side.ended(status);
    flush_outputs();
    ::_exit(status);
  }
  theirs = Channel();
  if (pid < 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
    std::cerr << "qmphone: cannot start the phone's process: " << std::strerror(errno) << "\n";
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return kExitSetup;
  }
  s.pids.push_back(pid);
  {
    std::lock_guard lock(s.mutex);
    s.phone = std::move(mine);
    s.phone_pid = pid;
  }
  g_signal_pipe = pipe_fds[1];
  struct sigaction sa {}, old_int {}, old_term {}, old_hup {}, old_pipe {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  // A terminal that goes away reaches its foreground group: us alone.
  sigaction(SIGHUP, &sa, &old_hup);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  if (s.hooks.started) s.hooks.started();
  const int status = s.serve();

  {
    std::lock_guard lock(s.mutex);
    s.ended = true;
    s.phone = Channel();
    s.phone_pid = 0;
  }
  s.retire(s.checkpoints.take_all());
  s.reap(true);
  std::error_code ec;
  fs::remove_all(s.folder, ec);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  g_signal_pipe = -1;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
  return status;
}

bool Supervisor::send_app(const std::string& bytes) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.ended || !s.phone) return false;
  if (s.switching) {
    s.held.push_back(bytes);
    return true;
  }
  return s.phone.send(frames::kApp, bytes);
}

}  // namespace qmphone::rewind
