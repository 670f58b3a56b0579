// The live loop's going back: where to, the copy that goes there, and the
// outside changes of the settings file that no copy could replay.
#include "tools/qmphone/live/live_loop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "phone/devices/media/media.h"
#include "phone/phone.h"
#include "platform/ticks.h"
#include "tools/qmphone/duration.h"
#include "tools/qmphone/live/action_line.h"
#include "tools/qmphone/rewind/phone_side.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/session.h"
#include "tools/qmphone/settings_location.h"

namespace qmphone::live {

namespace {

using Clock = std::chrono::steady_clock;

// A copy going back runs this much virtual time between its words on how
// far it has got, and says so at most this often.
constexpr std::uint64_t kReplayStretch = 60 * ticks::kPerMinute;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What changes when anyone writes the settings file: "" when there is none.
std::string settings_file_stamp(phone::Phone& phone) {
  auto file = find_settings_file(phone);
  auto host = file ? phone.programs().resolve_path(*file) : std::nullopt;
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) return {};
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string outside_change_text(std::uint64_t tick) {
  return "the settings file was changed outside the phone at " + format_clock(tick) + "; the run cannot go back past it";
}

}  // namespace

void LiveLoop::watch_settings_file() {
  // Only the phone writes the file, while it steps or does an action; a
  // change between those came from outside, an input no copy of the run
  // could replay. Looked at before each, and noted after each.
  if (stamped_ && settings_file_stamp(session_->phone()) != settings_stamp_) outside_change_ = session_->phone().now();
}

void LiveLoop::stamp_settings_file() {
  settings_stamp_ = settings_file_stamp(session_->phone());
  stamped_ = true;
}

Reply LiveLoop::do_rewind(const DoClock& c, std::uint64_t id) {
  if (!side_) return {409, error_body("rewind needs the runner's own process for the phone (qmphone --serve)")};
  if (auto why = side_->refusal()) return {409, error_body(*why)};
  const RunMark now = here();
  const std::uint64_t start = side_->start().tick;
  const std::string at = "the phone is at " + format_clock(now.tick);
  RunMark target;
  switch (c.rewind) {
    case RewindBy::kTick:
      if (c.ticks > now.tick) return {400, error_body(format_clock(c.ticks) + " is in the future: " + at)};
      if (c.ticks < start) return {400, error_body(format_clock(c.ticks) + " is before the run's start at " + format_clock(start))};
      target = {c.ticks, c.ticks == now.tick ? now.actions : history_.actions_by(c.ticks)};
      break;
    case RewindBy::kBack:
      if (c.ticks > now.tick - start)
        return {400, error_body("back " + format_clock(c.ticks) + " is past the run's start at " + format_clock(start) + ": " + at)};
      target = {now.tick - c.ticks, history_.actions_by(now.tick - c.ticks)};
      break;
    case RewindBy::kEvent: {
      auto e = history_.previous_event(now);
      if (!e || e->tick < start) return {400, error_body("no event before " + format_clock(now.tick) + ": back one step would be past the run's start")};
      target = *e;
      break;
    }
  }
  if (outside_change_ && target.tick < *outside_change_) return {409, error_body(outside_change_text(*outside_change_))};
  GoBack g{id, pacer_.speed_name(), history_.page_actions(target), outside_change_};
  run_to_.reset();
  view_.set_rewinding(Rewinding{format_clock(target.tick), {}});
  out_.flush();
  rewind::RewindTarget to;
  to.at.tick = target.tick;
  to.at.actions = target.actions;
  // Returns only when the run could not go back; the phone stays.
  const auto why = session_->go_back(to, encode_go_back(g));
  view_.set_rewinding(std::nullopt);
  // A copy from before an outside change of the settings file ends at once (resumed()).
  if (outside_change_) return {409, error_body(outside_change_text(*outside_change_) + ": " + why)};
  return {409, error_body(why)};
}

void LiveLoop::resumed(const rewind::Resumed& r) {
  // This is a copy of the phone as it was at a checkpoint, muted: it goes
  // on as the run went, then does the page's actions since, again, to the
  // target (replay_step), where the session says it has arrived.
  auto g = decode_go_back(r.state);
  if (!g) give_up("it got no readable list of the page's actions");
  // Its copy of the root is from before the settings file was changed from
  // outside: going on from it would lose the change. It ends, and the
  // phone that asked stays.
  if (g->outside_change && here().tick < *g->outside_change)
    give_up(outside_change_text(*g->outside_change) + " (the newest checkpoint is older)");
  Replay plan{std::move(*g), {r.target.at.tick, r.target.at.actions}, 0};
  const auto now = here();
  while (plan.next < plan.go.page.size() && plan.go.page[plan.next].after.actions <= now.actions) ++plan.next;
  replay_ = std::move(plan);
  replaying_ = true;
  run_to_.reset();
}

void LiveLoop::give_up(const std::string& why) {
  // A copy that cannot get there ends at once, as every copy ends: no
  // destructor of it may touch what the run shares (a temporary root is
  // the running phone's too). The phone that asked stays and says so.
  err_ << "qmphone: a copy going back ended: " << why << std::endl;
  std::fflush(nullptr);
  ::_exit(kExitFaults);
}

void LiveLoop::replay_step() {
  auto& plan = *replay_;
  const std::string to = format_clock(plan.target.tick);
  if (plan.next < plan.go.page.size() && plan.go.page[plan.next].after <= plan.target) {
    const auto& a = plan.go.page[plan.next++];
    auto parsed = parse_action(a.line);
    if (auto* why = std::get_if<std::string>(&parsed)) give_up("the page's action '" + a.line + "': " + *why);
    replay_to(a.after.tick, a.after.actions - 1, to);
    perform(std::get<Action>(std::move(parsed)), a.secret, true);
    return;
  }
  replay_to(plan.target.tick, plan.target.actions, to);
  // The session stops at the target and says so (Arrived); a run that
  // cannot get there (stopped) ends here.
  if (!session_->stopping()) give_up("it passed its target " + to);
}

void LiveLoop::arrive() {
  auto& phone = session_->phone();
  const auto go = std::move(replay_->go);
  replay_.reset();
  replaying_ = false;
  outside_change_ = go.outside_change;
  // Paused where it went, at the page's speed; the page's copies are
  // those of this place, at once.
  run_to_.reset();
  pacer_.set_speed(go.speed, Clock::now(), phone.now());
  pacer_.pause(Clock::now(), phone.now());
  view_.cut(lines_, static_cast<std::uint64_t>(record_.count()));
  last_pixels_.clear();
  settings_known_ = false;
  last_settings_ = {};
  sounds_seen_ = phone.media().played().size();
  stamp_settings_file();
  publish(true);
  commands_.answer(go.reply, {200, ok_reply()});
}

void LiveLoop::replay_to(std::uint64_t tick, std::uint64_t most_actions, const std::string& to) {
  auto& phone = session_->phone();
  while (phone.now() < tick && !session_->stopping()) {
    advance(std::min(tick, phone.now() + kReplayStretch), most_actions);
    if (Clock::now() - last_state_ >= kProgressInterval) {
      view_.set_rewinding(Rewinding{to, format_clock(phone.now())});
      last_state_ = Clock::now();
    }
  }
  // The actions at the tick itself, as many as came before the place.
  advance(tick, most_actions);
}

}  // namespace qmphone::live
