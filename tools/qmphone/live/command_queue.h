// What the page's requests ask of the phone, on their way to the phone's
// thread.
//
// One owner of the phone: the live loop's thread (the program's main
// thread) is the only one that touches the phone, the session, the peer
// link and the pacer. The HTTP handlers run in the server's threads and do
// two things only: push() a command here, and read copies from the
// SharedView (shared_view.h). Both classes guard every member with their
// own mutex and hand out values, never references into their state, so a
// handler cannot reach the phone's objects at all: a Command holds a parsed
// Action (plain values) and a promise. The loop take()s the commands
// between the phone's steps, when no service call is half done, performs
// them and fulfils each promise; the handler waits on its future with a
// bound and, past it, answers 503 without touching anything, since the
// promise and its shared state outlive either side. Stopping goes the
// same way: the loop closes the queue (later pushes get 503 at once) and
// the view, and stops the server, whose threads it joins, before the
// session and its phone are destroyed. The API tests (qm_live_tests), built
// with -fsanitize=thread, run without a report. In the runner the phone has
// a process of its own, and the loop takes the same commands from a bridge
// over the run's channel instead (page_bridge.h, phone_bridge.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "tools/qmphone/live/run_point.h"
#include "tools/qmphone/script.h"

namespace qmphone::live {

struct Reply {
  Reply() = default;
  Reply(int s, std::string b, std::vector<std::uint8_t> d = {}) : status(s), body(std::move(b)), data(std::move(d)) {}
  int status = 200;
  std::string body;  // JSON
  std::vector<std::uint8_t> data;  // a file the reply brings along (a recording)
};

// A refused command's reply body: {"error": WHY}.
std::string error_body(const std::string& why);

// An action line of the script language, parsed by the handler.
struct DoAction {
  Action action;
};
// A rewind's target: a tick from the run's start ("5m", "05:00"), a stretch
// back from now ("-2m"), or the previous event ("-1 event").
enum class RewindBy { kTick, kBack, kEvent };
// kAdvance answers when the clock has got there; kRunFor and kUntil answer
// at once and run at full speed, then pause. kRewind answers once the
// phone stands at its target, paused.
enum class ClockVerb { kPause, kResume, kSpeed, kAdvance, kNextTimer, kRunFor, kUntil, kRewind };
struct DoClock {
  ClockVerb verb;
  std::string speed;         // kSpeed: "1", "10", "100", "max"
  std::uint64_t ticks = 0;   // kAdvance, kRunFor; kRewind: the target tick
  RunPoint point{};          // kUntil
  RewindBy rewind = RewindBy::kTick;
};
struct DoStop {};
// The page's recording of the screen: start, or stop and hand over the file.
struct DoRecord {
  bool start;
};
using CommandWhat = std::variant<DoAction, DoClock, DoStop, DoRecord>;

struct Command {
  CommandWhat what;
  std::promise<Reply> reply;
  // A command that came over the run's channel is answered over it.
  std::uint64_t id = 0;
  std::function<void(Reply)> send;

  void answer(Reply r) {
    if (send) send(std::move(r));
    else reply.set_value(std::move(r));
  }
};

// Where the live loop takes its commands: the queue itself in one
// process, the bridge over the run's channel in the runner (phone_bridge.h).
class CommandSource {
 public:
  virtual ~CommandSource() = default;
  // Everything waiting, in the order it came.
  virtual std::vector<Command> take() = 0;
  // Waits until a command is there or the time comes; true when one is.
  virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
  // The answer to the command numbered `id`, taken by the process that
  // went back to where this one stands now.
  virtual void answer(std::uint64_t id, Reply r) = 0;
};

class CommandQueue final : public CommandSource {
 public:
  // The reply to come; the loop sets it once it has done the command.
  std::future<Reply> push(CommandWhat what);
  std::vector<Command> take() override;
  bool wait_until(std::chrono::steady_clock::time_point deadline) override;
  // Commands in one process have no ids and never outlive a rewind.
  void answer(std::uint64_t, Reply) override {}
  // Later pushes are answered at once with 503: the phone is gone.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Command> commands_;
  bool closed_ = false;
};

}  // namespace qmphone::live
