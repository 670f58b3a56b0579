#include "tools/qmphone/live/live_loop.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <variant>

#include "phone/devices/gui/gui.h"
#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "phone/devices/media/media.h"
#include "phone/phone.h"
#include "phone/devices/gui/screen_metrics.h"
#include "tools/qmphone/live/phone_state.h"
#include "tools/qmphone/live/png_bytes.h"
#include "tools/qmphone/live/recording_api.h"
#include "tools/qmphone/live/settings_tree.h"
#include "tools/qmphone/live/shared_view.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/screen_recorder.h"
#include "tools/qmphone/service_link.h"
#include "tools/qmphone/session.h"
#include "tools/qmphone/settings_location.h"

namespace qmphone::live {

namespace {

using Clock = std::chrono::steady_clock;

// The page gets at most about 30 pictures a second of wall time.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// The state is made this often at most, besides after each command: at
// full speed it changes with every step.
constexpr auto kStateInterval = std::chrono::milliseconds(50);
// How often the settings file is looked at for changes the page did not make.
constexpr auto kSettingsInterval = std::chrono::seconds(1);
// A paused phone still answers the page at once; this only bounds the wait.
constexpr auto kIdleWait = std::chrono::milliseconds(100);
// Sounds larger than this are not offered to the browser.
constexpr std::uintmax_t kLargestSound = 4u << 20;

// The kind of the line that names where a run went back to.
constexpr const char* kRewindKind = "rewind";

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file, std::uintmax_t largest) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > largest) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit and gives nullopt; an empty file
  // gives an empty vector, which counts as a successful read.
  if (!in && !in.eof()) return std::nullopt;
  return bytes;
}

// The settings file's bytes as the phone holds them now, or the reason.
std::variant<std::vector<std::uint8_t>, std::string> settings_bytes(phone::Phone& phone, std::string& guest) {
  auto file = find_settings_file(phone);
  if (!file) return std::string("there is no settings file on the phone yet");
  // Set before the read, so a caller can name the file even when reading it fails.
  guest = *file;
  auto host = phone.programs().resolve_path(*file);
  auto bytes = host ? read_file(*host, 1u << 20) : std::nullopt;
  if (!bytes) return "the settings file " + phone::cp1251_to_utf8(*file) + " cannot be read";
  return std::move(*bytes);
}

bool password_record(const phone::bcfg::SettingsFile& file, const std::string& path) {
  auto r = file.find(path);
  return r && (*r)->type == phone::bcfg::kTypePassword;
}

}  // namespace

LiveLoop::LiveLoop(const RunOptions& options, const ParsedScript& opening, CommandSource& commands, ViewSink& view,
                   std::ostream& out, std::ostream& err, rewind::PhoneSide* side)
    : options_(options),
      opening_(opening),
      commands_(commands),
      view_(view),
      out_(out),
      err_(err),
      side_(side),
      session_(std::make_unique<Session>(options, opening, kLongestDuration, out, err)),
      pacer_(Clock::now(), 0) {}

LiveLoop::~LiveLoop() = default;

bool LiveLoop::start(bool paused) {
  session_->set_event_tap([this](const std::string& kind, const std::string& timeline, const std::string& json) {
    // The line naming where the run went back to is the whole log's; the
    // page's timeline is cut there instead.
    if (kind == kRewindKind) {
      view_.add_log_line(json);
      return;
    }
    line_shown(kind, json);
    if (!replaying_) view_.add_line(kind, timeline, json);
  });
  if (side_) {
    // The session takes the checkpoints, between its steps; a copy resumed
    // from one goes on from there as the run went, and learns here what
    // the page did since and where to stop.
    session_->set_phone_side(side_);
    Session::RewindHooks hooks;
    hooks.resumed = [this](rewind::Resumed& r) { resumed(r); };
    // At the target: every frame between here and the loop's top is the old run's.
    hooks.arrived = [] { throw Arrived{}; };
    session_->set_rewind_hooks(std::move(hooks));
  }
  began_ = Clock::now();
  if (!session_->start()) return false;
  auto& phone = session_->phone();
  if (paused) pacer_.pause(Clock::now(), phone.now());
  else pacer_.rebase(Clock::now(), phone.now());
  stamp_settings_file();
  publish(true);
  return true;
}

void LiveLoop::line_shown(const std::string& kind, const std::string& json) {
  ++lines_;
  const bool watched = run_to_ && run_to_->watch;
  if (!watched && kind != "request" && kind != "window") return;
  const auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object() || !j.contains("text") || !j["text"].is_string()) return;
  const auto text = j["text"].get<std::string>();
  if (watched) run_to_->watch->line(kind, text);
  if (is_step_event(kind, text) && j.contains("tick") && j["tick"].is_number_unsigned())
    history_.event({j["tick"].get<std::uint64_t>(), session_->position().actions});
}

RunMark LiveLoop::here() {
  const auto p = session_->position();
  return {p.tick, p.actions};
}

void LiveLoop::run(const std::atomic<bool>& interrupted) {
  while (!stop_ && !interrupted.load() && !session_->stopping()) {
    try {
      if (replay_) replay_step();
      else turn();
    } catch (const Arrived&) {
      arrive();
    }
  }
  // The page sees the last picture and state before it learns the end.
  publish(true);
}

void LiveLoop::turn() {
  auto& phone = session_->phone();
  for (auto& c : commands_.take()) {
    handle(c);
    // A copy resumed within that command has what came after it in its plan.
    if (replay_ || stop_) return;
  }
  watch_settings_file();
  if (run_to_) {
    step_run();
  } else {
    const auto target = pacer_.target(Clock::now(), phone.now());
    if (target > phone.now()) advance(target);
  }
  if (replay_) return;
  publish(false);
  // The terminal's timeline keeps up even when it is a pipe.
  out_.flush();
  stamp_settings_file();
  const bool fast = run_to_ || (!pacer_.paused() && pacer_.speed() == ClockPacer::kAsFastAsPossible);
  if (!fast) commands_.wait_until(Clock::now() + (pacer_.paused() ? kIdleWait : kFrameInterval));
}

int LiveLoop::finish() { return session_->end(began_); }

void LiveLoop::handle(Command& c) {
  watch_settings_file();
  Reply reply = std::visit(
      [&](auto& what) -> Reply {
        using T = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<T, DoAction>) return do_action(what.action);
        else if constexpr (std::is_same_v<T, DoClock>) return do_clock(what, c.id);
        else if constexpr (std::is_same_v<T, DoRecord>) return page_record(session_->recorder(), what.start);
        else {
          stop_ = true;
          return {200, R"({"stopping":true})"};
        }
      },
      c.what);
  // A copy resumed within the command is not the one that answers it.
  if (replay_) return;
  stamp_settings_file();
  // A request that reads the state after a command's answer sees what the
  // command did, whatever the rate of the stream's states.
  publish(true);
  c.answer(std::move(reply));
}

std::optional<std::string> LiveLoop::refuse_before(const Action& a, bool& secret) {
  // What the batch runner refuses before its run starts, the page is
  // refused before the action: a refused line changes nothing and is not
  // part of the run's script, which would not replay otherwise.
  ParsedScript one;
  one.actions.push_back(a);
  if (auto errors = check_script_for_run(one, options_); !errors.empty()) return errors.front().reason;
  if (std::holds_alternative<TakeShot>(a.step) && !options_.screenshots) return "shot: the run has no --screenshots folder";
  if (const auto* r = std::get_if<RecordScreen>(&a.step)) return session_->refuse_record(*r);
  if (const auto* e = std::get_if<EditSetting>(&a.step)) {
    std::string guest;
    auto bytes = settings_bytes(session_->phone(), guest);
    if (auto* why = std::get_if<std::string>(&bytes)) return "edit: " + *why;
    auto file = phone::bcfg::SettingsFile::parse(std::get<std::vector<std::uint8_t>>(bytes));
    if (!file) return "edit: " + file.error();
    secret = password_record(*file, e->path);
    if (auto st = file->set(e->path, e->value); !st) return "edit: " + st.error();
  }
  return std::nullopt;
}

void LiveLoop::perform(Action a, bool secret, bool from_page) {
  auto& phone = session_->phone();
  if (secret)
    if (const auto* e = std::get_if<EditSetting>(&a.step)) session_->add_secret(phone::utf8_to_cp1251(e->value));
  a.line = record_.next_line();
  auto line = record_.add(phone.now(), a.text, secret);
  if (!replaying_) view_.add_script_line(line);
  if (const auto* f = std::get_if<SetPeerFault>(&a.step)) peer_fault_ = std::string(qmservice::fault_name(f->fault));
  // A copy going back may stand at its target right after this action:
  // it is remembered all the same, for the rewinds to come.
  bool arrived = false;
  try {
    session_->perform(a);
  } catch (const Arrived&) {
    arrived = true;
  }
  history_.action_done(here(), a.text, from_page, secret);
  if (std::holds_alternative<PressKey>(a.step)) history_.event(here());
  if (std::holds_alternative<EditSetting>(a.step)) last_settings_ = {};
  if (arrived) throw Arrived{};
}

Reply LiveLoop::do_action(const Action& a) {
  bool secret = false;
  if (auto why = refuse_before(a, secret)) return {400, error_body(*why)};
  perform(a, secret, true);
  publish(true);
  return {200, ok_reply()};
}

Reply LiveLoop::do_clock(const DoClock& c, std::uint64_t id) {
  auto& phone = session_->phone();
  const auto wall = Clock::now();
  switch (c.verb) {
    case ClockVerb::kPause:
      // A pause ends a run to a point early.
      run_to_.reset();
      pacer_.pause(wall, phone.now());
      break;
    case ClockVerb::kResume: pacer_.resume(wall, phone.now()); break;
    case ClockVerb::kSpeed:
      if (!pacer_.set_speed(c.speed, wall, phone.now()))
        return {400, error_body("unknown speed '" + c.speed + "': use 1, 10, 100 or max")};
      break;
    case ClockVerb::kAdvance:
      advance(phone.now() + c.ticks);
      pacer_.rebase(Clock::now(), phone.now());
      break;
    case ClockVerb::kNextTimer: {
      const auto next = phone.timers().next_expiry();
      if (!next) return {409, error_body("no timer is armed")};
      advance(std::max(*next, phone.now()));
      pacer_.rebase(Clock::now(), phone.now());
      break;
    }
    case ClockVerb::kRunFor:
      run_to_ = RunTo{phone.now() + c.ticks, std::nullopt, format_clock(phone.now() + c.ticks)};
      break;
    case ClockVerb::kUntil: run_to_ = RunTo{UINT64_MAX, PointWatch(c.point), run_point_text(c.point)}; break;
    case ClockVerb::kRewind: return do_rewind(c, id);
  }
  // The reply's picture is the clock's new one, however soon it comes.
  publish(true);
  return {200, ok_reply()};
}

void LiveLoop::step_run() {
  auto& phone = session_->phone();
  const auto now = phone.now();
  auto to = std::min(run_to_->end, now + ClockPacer::kFastStepTicks);
  // Timer by timer, so the run stops at the tick its point came.
  if (run_to_->watch)
    if (auto next = phone.timers().next_expiry(); next && *next > now) to = std::min(to, *next);
  advance(std::max(to, now + 1));
  if (phone.now() >= run_to_->end || (run_to_->watch && run_to_->watch->reached([&] { return agent_shows_popup(phone); }))) end_run();
}

void LiveLoop::end_run() {
  run_to_.reset();
  pacer_.pause(Clock::now(), session_->phone().now());
  publish(true);
}

std::string LiveLoop::ok_reply() {
  auto& phone = session_->phone();
  return nlohmann::json{{"ok", true}, {"time", format_clock(phone.now())}, {"tick", phone.now()}}.dump();
}

void LiveLoop::advance(std::uint64_t tick, std::uint64_t most_actions) {
  // The opening scene's actions come in as the clock passes them.
  while (next_scene_ < opening_.actions.size() && ticks_of(opening_.actions[next_scene_].at) <= tick &&
         session_->position().actions < most_actions) {
    // Counted once the clock is there: a copy may be resumed, or arrive,
    // in the steps before it.
    const auto& a = opening_.actions[next_scene_];
    session_->advance_to(ticks_of(a.at));
    ++next_scene_;
    bool secret = false;
    if (const auto* e = std::get_if<EditSetting>(&a.step)) {
      std::string guest;
      auto bytes = settings_bytes(session_->phone(), guest);
      if (auto* b = std::get_if<std::vector<std::uint8_t>>(&bytes))
        if (auto file = phone::bcfg::SettingsFile::parse(*b)) secret = password_record(*file, e->path);
    }
    perform(a, secret, false);
  }
  session_->advance_to(tick);
}

void LiveLoop::publish(bool now) {
  // Going back, the page has seen all this already.
  if (replaying_) return;
  const auto wall = Clock::now();
  auto& phone = session_->phone();
  if (now || wall - last_frame_ >= kFrameInterval) {
    auto pixels = phone.gui().screen_pixels();
    if (pixels != last_pixels_) {
      view_.set_frame(encode_png(pixels, phone::kScreenWidth, phone::kScreenHeight));
      last_pixels_ = std::move(pixels);
    }
    last_frame_ = wall;
  }
  if (now || wall - last_settings_ >= kSettingsInterval) {
    publish_settings();
    last_settings_ = wall;
  }
  publish_sounds();
  if (now || wall - last_state_ >= kStateInterval) {
    publish_state();
    last_state_ = wall;
  }
  view_.set_now(phone.now());
}

void LiveLoop::publish_state() {
  WorldState world;
  world.paused = pacer_.paused();
  world.speed = pacer_.speed_name();
  world.peer = session_->service().counters();
  world.peer_fault = peer_fault_;
  if (run_to_) world.running_to = run_to_->what;
  world.recording = session_->recorder().recording(Stretch::kPage);
  view_.set_state(phone_state_json(session_->phone(), world));
}

void LiveLoop::publish_settings() {
  std::string guest;
  auto bytes = settings_bytes(session_->phone(), guest);
  if (auto* why = std::get_if<std::string>(&bytes)) {
    view_.set_settings(settings_error_json(phone::cp1251_to_utf8(guest), *why));
    // Forgetting the last bytes makes the tree go out again once the file can be read, even with
    // the same content; otherwise the error would stay in the view.
    settings_known_ = false;
    return;
  }
  auto& b = std::get<std::vector<std::uint8_t>>(bytes);
  if (settings_known_ && b == last_settings_bytes_) return;
  auto file = phone::bcfg::SettingsFile::parse(b);
  const auto path = phone::cp1251_to_utf8(guest);
  view_.set_settings(file ? settings_tree_json(path, *file) : settings_error_json(path, file.error()));
  // Bytes that fail to parse are remembered too, so the same error is not built again every
  // second.
  last_settings_bytes_ = std::move(b);
  settings_known_ = true;
}

void LiveLoop::publish_sounds() {
  auto& phone = session_->phone();
  const auto& played = phone.media().played();
  // The index moves on for skipped sounds too, so one that is too large or unreadable is not tried
  // again on every publish.
  for (; sounds_seen_ < played.size(); ++sounds_seen_) {
    const auto& p = played[sounds_seen_];
    const auto host = phone.programs().resolve_path(p.path);
    auto bytes = host ? read_file(*host, kLargestSound) : std::nullopt;
    if (!bytes) continue;
    const auto slash = p.path.find_last_of('\\');
    view_.add_sound({phone::cp1251_to_utf8(slash == std::string::npos ? p.path : p.path.substr(slash + 1)),
                     std::move(*bytes)});
  }
}

}  // namespace qmphone::live
