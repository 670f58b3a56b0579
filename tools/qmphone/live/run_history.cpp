/*
 * Keeps marks of the run in growing order and searches them to find where a rewind should land and
 * what to replay. action_done() and event() add at the end, and the lookups use binary search, so
 * actions must be reported in the run's order. The GoBack functions turn the needed facts into
 * JSON text and back.
 */
#include "tools/qmphone/live/run_history.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qmphone::live {

std::string encode_go_back(const GoBack& g) {
  auto page = nlohmann::json::array();
  // Each action is an array of four, read back by position in decode_go_back(), so the order must
  // match there.
  for (const auto& a : g.page) page.push_back({a.after.tick, a.after.actions, a.line, a.secret});
  nlohmann::json j{{"reply", g.reply}, {"speed", g.speed}, {"page", std::move(page)}};
  j["outside_change"] = g.outside_change ? nlohmann::json(*g.outside_change) : nlohmann::json(nullptr);
  // Strict: bad UTF-8 throws, since a replaced character would change the line to be replayed.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::optional<GoBack> decode_go_back(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    GoBack g;
    g.reply = j.at("reply").get<std::uint64_t>();
    g.speed = j.at("speed").get<std::string>();
    for (const auto& a : j.at("page"))
      g.page.push_back({{a.at(0).get<std::uint64_t>(), a.at(1).get<std::uint64_t>()}, a.at(2).get<std::string>(),
                        a.at(3).get<bool>()});
    if (!j.at("outside_change").is_null()) g.outside_change = j.at("outside_change").get<std::uint64_t>();
    return g;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void RunHistory::action_done(RunMark after, const std::string& line, bool from_page, bool secret) {
  if (after.actions == 0) return;  // a position that counts no actions has nothing to place
  // Action n sits at index n - 1. Going from two actions to five at tick 900 gives the third,
  // fourth and fifth all 900.
  action_ticks_.resize(after.actions, after.tick);
  action_ticks_[after.actions - 1] = after.tick;
  if (from_page) page_.push_back({after, line, secret});
}

void RunHistory::event(RunMark at) {
  // In the run's order; one place holds one event, however many lines it had.
  if (!events_.empty() && !(events_.back() < at)) return;
  // Drops the oldest 60,000 at once, so the costly shift of the vector is not paid at every new
  // event.
  if (events_.size() == kMostMarks) events_.erase(events_.begin(), events_.begin() + kMostMarks / 10);
  events_.push_back(at);
}

std::uint64_t RunHistory::actions_by(std::uint64_t tick) const {
  // Counts ticks up to and including the one asked: for 10, 20, 20, 30 and tick 20 the answer is
  // 3.
  return static_cast<std::uint64_t>(std::upper_bound(action_ticks_.begin(), action_ticks_.end(), tick) - action_ticks_.begin());
}

std::optional<RunMark> RunHistory::previous_event(RunMark here) const {
  // Finds the first event not before `here`, so one exactly at `here` is passed over and repeated
  // steps back keep moving.
  auto at = std::lower_bound(events_.begin(), events_.end(), here);
  if (at == events_.begin()) return std::nullopt;
  return *std::prev(at);
}

std::vector<PageAction> RunHistory::page_actions(RunMark until) const {
  std::vector<PageAction> out;
  for (const auto& a : page_)
    if (a.after <= until) out.push_back(a);
  return out;
}

bool is_step_event(const std::string& kind, const std::string& text) {
  // The space that ends the prefix leaves out longer paths, such as /feed.php?x.
  if (kind == "request") return text.starts_with("request sent: GET /feed.php ");
  return kind == "window" && text.ends_with(" opened");
}

}  // namespace qmphone::live
