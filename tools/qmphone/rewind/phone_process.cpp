#include "tools/qmphone/rewind/phone_process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <system_error>

#include "phone/machine/stop_request.h"
#include "tools/qmphone/rewind/frames.h"

namespace qmphone::rewind {

namespace {

// Without its supervisor the run cannot go on as asked (its page, its
// rewinds): it ends as a SIGTERM ends it.
void supervisor_gone() { phone::request_stop(SIGTERM); }

void flush_outputs() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// A copy that is not the run's phone (frozen, or on its way to a target)
// leaves SIGINT and SIGTERM to the one that is.
void ignore_stop_signals(struct sigaction& old_int, struct sigaction& old_term) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGTERM, &ignore, &old_term);
}

}  // namespace

PhoneProcess::PhoneProcess(Channel to_supervisor, PhoneProcessSetup setup)
    : channel_(std::move(to_supervisor)), setup_(std::move(setup)) {}

bool PhoneProcess::checkpoint_due(const RunPosition& here) const {
  if (setup_.refusal || setup_.root.empty()) return false;
  return taken_ == 0 || (here.tick >= next_tick_ && std::chrono::steady_clock::now() >= next_wall_);
}

std::optional<Resumed> PhoneProcess::checkpoint_point(const RunPosition& here, bool quiet) {
  if (!quiet || !checkpoint_due(here)) return std::nullopt;
  const auto folder = setup_.checkpoints / (std::to_string(::getpid()) + "-" + std::to_string(taken_));
  RootSnapshot snapshot;
  if (RootSnapshot::take(setup_.root, folder, last_ ? &*last_ : nullptr, snapshot)) {
    // Not a fault of the run: it goes on, and tries again at the next point.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return std::nullopt;
  }
  auto [up, down] = Channel::pair();
  if (!up) return std::nullopt;
  // Both processes go on from here with what the checkpoint holds.
  last_ = snapshot;
  if (taken_++ == 0) start_ = here;
  next_tick_ = here.tick + setup_.checkpoint_ticks;
  next_wall_ = std::chrono::steady_clock::now() + setup_.checkpoint_wall;
  flush_outputs();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    up = Channel();
    channel_ = Channel();  // the supervisor sees this process end by its channel alone
    return stay_frozen(std::move(down), here);
  }
  down = Channel();
  if (!channel_.send(frames::kCheckpoint,
                     frames::Writer().position(here).u64(static_cast<std::uint64_t>(pid)).text(folder.string()).bytes(),
                     {up.fd()}))
    supervisor_gone();
  return std::nullopt;
}

Resumed PhoneProcess::stay_frozen(Channel mine, const RunPosition& here) {
  struct sigaction old_int {}, old_term {};
  ignore_stop_signals(old_int, old_term);
  for (;;) {
    auto f = mine.receive();
    // Dropped, or the run has ended: nothing of this copy must run on.
    if (!f) ::_exit(0);
    if (f->type != frames::kResume) continue;
    frames::Reader r(f->bytes);
    Resumed resumed;
    resumed.target = r.target();
    resumed.state = r.text();
    resumed.probe = r.u64() != 0;
    auto [up, run] = Channel::pair();
    if (!r.ok() || !up) {
      mine.send(frames::kResumed, frames::Writer().u64(0).bytes());
      continue;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      up = Channel();
      mine = Channel();
      channel_ = std::move(run);
      resumed.fds = std::move(f->fds);
      // Signals stay off until it stands at its target: the phone that
      // asked still runs the run until then.
      stop_int_ = old_int;
      stop_term_ = old_term;
      replaying_ = true;
      if (auto why = last_->restore(setup_.root)) {
        std::fprintf(stderr, "qmphone: the checkpoint at %s could not be resumed: %s\n", position_text(here).c_str(),
                     why->c_str());
        ::_exit(1);
      }
      return resumed;
    }
    run = Channel();
    mine.send(frames::kResumed, frames::Writer().u64(pid > 0 ? static_cast<std::uint64_t>(pid) : 0).bytes(),
              pid > 0 ? std::vector<int>{up.fd()} : std::vector<int>{});
  }
}

std::optional<Frame> PhoneProcess::next_frame() {
  for (;;) {
    auto f = channel_.receive();
    if (!f) return std::nullopt;
    if (f->type == frames::kApp) {
      app_.push_back(std::move(f->bytes));
      continue;
    }
    return f;
  }
}

void PhoneProcess::flush_all() {
  if (flush_) flush_();
  flush_outputs();
}

std::string PhoneProcess::go_back(const RewindTarget& target, const std::string& state, const std::vector<int>& fds) {
  if (setup_.refusal) return *setup_.refusal;
  flush_all();
  if (!channel_.send(frames::kGoBack, frames::Writer().target(target).text(state).bytes(), fds)) {
    supervisor_gone();
    return "the run's supervisor has gone";
  }
  for (;;) {
    auto f = next_frame();
    if (!f) {
      supervisor_gone();
      return "the run's supervisor has gone";
    }
    if (f->type == frames::kRefused) return f->bytes;
    if (f->type == frames::kEnd) {
      flush_all();
      ::_exit(0);
    }
  }
}

PhoneSide::ProbeResult PhoneProcess::probe(const RunPosition& until, const std::string& state) {
  if (setup_.refusal) return {setup_.refusal, {}};
  if (!channel_.send(frames::kProbe, frames::Writer().position(until).text(state).bytes())) {
    supervisor_gone();
    return {"the run's supervisor has gone", {}};
  }
  for (;;) {
    auto f = next_frame();
    if (!f) {
      supervisor_gone();
      return {"the run's supervisor has gone", {}};
    }
    if (f->type == frames::kRefused) return {f->bytes, {}};
    if (f->type == frames::kProbeResult) return {std::nullopt, f->bytes};
  }
}

void PhoneProcess::report(const std::string& found) {
  channel_.send(frames::kReport, found);
  // A probe wrote nothing and leaves nothing: no flush, no destructors.
  ::_exit(0);
}

void PhoneProcess::arrived() {
  if (!replaying_) return;
  flush_outputs();
  channel_.send(frames::kArrived, {});
  for (;;) {
    auto f = next_frame();
    if (!f) ::_exit(1);
    if (f->type == frames::kGoOn) break;
  }
  replaying_ = false;
  sigaction(SIGINT, &stop_int_, nullptr);
  sigaction(SIGTERM, &stop_term_, nullptr);
}

bool PhoneProcess::send_app(const std::string& bytes) {
  if (channel_.send(frames::kApp, bytes)) return true;
  supervisor_gone();
  return false;
}

std::optional<std::string> PhoneProcess::receive_app(std::chrono::steady_clock::time_point deadline) {
  while (app_.empty()) {
    auto f = channel_.receive(deadline);
    if (channel_.gone()) supervisor_gone();
    if (!f) return std::nullopt;
    if (f->type == frames::kApp) app_.push_back(std::move(f->bytes));
  }
  std::string bytes = std::move(app_.front());
  app_.pop_front();
  return bytes;
}

void PhoneProcess::ended(int status) {
  flush_outputs();
  channel_.send(frames::kExit, frames::Writer().u64(static_cast<std::uint64_t>(status)).bytes());
}

}  // namespace qmphone::rewind
