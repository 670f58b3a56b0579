#include "tools/qmphone/live/run_point.h"

#include <cstdint>
#include <exception>

#include "phone/phone.h"

namespace qmphone::live {

namespace {

// The agent window's mode while it is the popup (its global_gui_mode).
constexpr std::int32_t kPopupMode = 1;

}  // namespace

bool agent_shows_popup(phone::Phone& phone) {
  auto* agent = phone.programs().find("qmagent");
  if (!agent || !agent->live) return false;
  const auto mode = agent->address_of("global_gui_mode");
  if (!mode) return false;
  try {
    return phone.memory().read<std::int32_t>(*mode) == kPopupMode;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<RunPoint> run_point_named(std::string_view name) {
  if (name == "poll") return RunPoint::kPoll;
  if (name == "popup") return RunPoint::kPopup;
  if (name == "window") return RunPoint::kWindow;
  return std::nullopt;
}

std::string run_point_text(RunPoint p) {
  switch (p) {
    case RunPoint::kPoll: return "the next poll";
    case RunPoint::kPopup: return "the next popup";
    case RunPoint::kWindow: return "the next window";
  }
  return "";
}

void PointWatch::line(std::string_view kind, std::string_view text) {
  if (kind == "request" && text.starts_with("request sent: GET /feed.php ")) poll_ = true;
  if (kind == "window" && text.ends_with(" opened")) {
    window_ = true;
    if (text.starts_with("window ") && text.ends_with(" of qmagent opened")) agent_window_ = true;
  }
}

bool PointWatch::reached(const std::function<bool()>& popup_shown) const {
  switch (point_) {
    case RunPoint::kPoll: return poll_;
    case RunPoint::kWindow: return window_;
    case RunPoint::kPopup: return agent_window_ && popup_shown();
  }
  return false;
}

}  // namespace qmphone::live
