// What the live loop remembers of its run so that it can go back: the
// tick of every action done, the page's own actions (which no copy of the
// phone taken before them holds), and the events "back one step" goes to.
// It lives in the phone's process, so every checkpoint holds it as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmphone::live {

// A place in the run: the tick and the actions done by then.
struct RunMark {
  std::uint64_t tick = 0;
  std::uint64_t actions = 0;
  auto operator<=>(const RunMark&) const = default;
};

// An action the page sent, as the copy that goes back replays it.
struct PageAction {
  RunMark after;  // where the run stood once it was done
  std::string line;
  bool secret = false;
  bool operator==(const PageAction&) const = default;
};

// What a copy resumed from a checkpoint needs besides its own memory.
struct GoBack {
  std::uint64_t reply = 0;       // the command to answer once there
  std::string speed;             // the page's speed of the clock, kept
  std::vector<PageAction> page;  // every page action up to the target
  std::optional<std::uint64_t> outside_change;  // the settings file changed outside the phone then
};

std::string encode_go_back(const GoBack& g);
std::optional<GoBack> decode_go_back(const std::string& text);

class RunHistory {
 public:
  // Events kept for "back one step": a poll every minute for a year.
  static constexpr std::size_t kMostMarks = 600'000;

  void action_done(RunMark after, const std::string& line, bool from_page, bool secret);
  // A poll, a key or a window.
  void event(RunMark at);

  // The actions done up to and at `tick`.
  std::uint64_t actions_by(std::uint64_t tick) const;
  // The latest event before `here`.
  std::optional<RunMark> previous_event(RunMark here) const;
  // The page's actions up to `until`, in order.
  std::vector<PageAction> page_actions(RunMark until) const;

 private:
  std::vector<std::uint64_t> action_ticks_;  // by the action's number, from 1
  std::vector<PageAction> page_;
  std::vector<RunMark> events_;
};

// Whether a timeline line is an event "back one step" stops at: a poll or
// a window that opened (keys are marked where they are done).
bool is_step_event(const std::string& kind, const std::string& text);

}  // namespace qmphone::live
