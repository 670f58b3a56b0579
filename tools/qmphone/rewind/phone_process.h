// The PhoneSide of a process that runs the phone under a Supervisor: its
// checkpoints are frozen forks of this process, each with a copy of the
// root's files, and a copy resumed from one returns from the
// checkpoint_point() that took it.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/qmphone/rewind/phone_side.h"
#include "tools/qmphone/rewind/root_snapshot.h"

namespace qmphone::rewind {

struct PhoneProcessSetup {
  std::optional<std::string> refusal;
  std::filesystem::path root;
  std::filesystem::path checkpoints;  // where each checkpoint's folder goes
  std::uint64_t checkpoint_ticks = 0;
  std::chrono::milliseconds checkpoint_wall{0};
};

class PhoneProcess final : public PhoneSide {
 public:
  PhoneProcess(Channel to_supervisor, PhoneProcessSetup setup);

  std::optional<std::string> refusal() const override { return setup_.refusal; }
  void set_root(const std::filesystem::path& root) override { setup_.root = root; }
  void set_outputs_flush(std::function<void()> flush) override { flush_ = std::move(flush); }
  bool checkpoint_due(const RunPosition& here) const override;
  std::optional<Resumed> checkpoint_point(const RunPosition& here, bool quiet) override;
  std::string go_back(const RewindTarget& target, const std::string& state, const std::vector<int>& fds) override;
  ProbeResult probe(const RunPosition& until, const std::string& state) override;
  [[noreturn]] void report(const std::string& found) override;
  void arrived() override;
  bool send_app(const std::string& bytes) override;
  std::optional<std::string> receive_app(std::chrono::steady_clock::time_point deadline) override;
  RunPosition start() const override { return start_; }

  // The run's end: the supervisor learns its exit status.
  void ended(int status);

 private:
  // The checkpoint's life: waits for its supervisor's requests; returns
  // only in a copy resumed from it, with what it was resumed for.
  Resumed stay_frozen(Channel mine, const RunPosition& here);
  // The next frame that is not the driver's own (those are kept for
  // receive_app); nothing when the supervisor has gone.
  std::optional<Frame> next_frame();
  void flush_all();

  Channel channel_;
  PhoneProcessSetup setup_;
  std::function<void()> flush_;
  std::deque<std::string> app_;
  std::optional<RootSnapshot> last_;
  std::uint64_t next_tick_ = 0;
  std::chrono::steady_clock::time_point next_wall_{};
  std::uint64_t taken_ = 0;  // checkpoints this line of copies has taken
  RunPosition start_;
  bool replaying_ = false;    // resumed, not yet arrived: signals wait
  struct sigaction stop_int_ {}, stop_term_ {};
};

}  // namespace qmphone::rewind
