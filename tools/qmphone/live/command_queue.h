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
// with -fsanitize=thread, run without a report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

// An action line of the script language, parsed by the handler.
struct DoAction {
  Action action;
};
// kAdvance answers when the clock has got there; kRunFor and kUntil answer
// at once and run at full speed, then pause.
enum class ClockVerb { kPause, kResume, kSpeed, kAdvance, kNextTimer, kRunFor, kUntil };
struct DoClock {
  ClockVerb verb;
  std::string speed;         // kSpeed: "1", "10", "100", "max"
  std::uint64_t ticks = 0;   // kAdvance, kRunFor
  RunPoint point{};          // kUntil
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
};

class CommandQueue {
 public:
  // The reply to come; the loop sets it once it has done the command.
  std::future<Reply> push(CommandWhat what);
  // Everything waiting, in the order it came.
  std::vector<Command> take();
  // Waits until a command is there or the time comes; true when one is.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  // Later pushes are answered at once with 503: the phone is gone.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Command> commands_;
  bool closed_ = false;
};

}  // namespace qmphone::live
