// "Run to a point": the clock runs at full speed until a point is reached,
// then pauses. The points are told apart by the lines the run shows, and
// the popup by the agent's own window mode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace phone {
class Phone;
}

namespace qmphone::live {

enum class RunPoint { kPoll, kPopup, kWindow };

// "poll", "popup", "window"; nothing for another name.
std::optional<RunPoint> run_point_named(std::string_view name);
// "the next poll", ...
std::string run_point_text(RunPoint p);

class PointWatch {
 public:
  explicit PointWatch(RunPoint point) : point_(point) {}

  RunPoint point() const { return point_; }
  // Each line the run shows while the watch is on.
  void line(std::string_view kind, std::string_view text);
  // After a step of the phone; `popup_shown` says whether the agent's
  // window is its popup now (agent_shows_popup), asked only for a popup.
  bool reached(const std::function<bool()>& popup_shown) const;

 private:
  RunPoint point_;
  bool poll_ = false;          // the agent sent a feed request
  bool window_ = false;        // a window or a menu opened
  bool agent_window_ = false;  // a window of the agent opened: a popup, or the menu's host
};

// Whether the agent's window is in its popup mode, read from its memory.
bool agent_shows_popup(phone::Phone& phone);

}  // namespace qmphone::live
