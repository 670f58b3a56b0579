#include "tools/qmphone/live/shared_view.h"

#include <algorithm>

#include "tools/qmphone/live/run_record.h"

namespace qmphone::live {

SharedView::SharedView(const std::filesystem::path& folder)
    : log_(folder / "log.jsonl"), script_(folder / "run.script") {}

void SharedView::add_line(std::string kind, std::string timeline, std::string json) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::move(kind), std::move(timeline)});
    if (lines_.size() > kBacklog) lines_.pop_front();
    ++line_count_;
    json += '\n';
    log_.append(json);
  }
  changed_.notify_all();
}

void SharedView::add_log_line(std::string json) {
  std::lock_guard lock(mutex_);
  json += '\n';
  log_.append(json);
}

void SharedView::set_frame(std::vector<std::uint8_t> png) {
  {
    std::lock_guard lock(mutex_);
    frame_ = std::move(png);
    ++frame_version_;
  }
  changed_.notify_all();
}

void SharedView::set_state(std::string json) {
  {
    std::lock_guard lock(mutex_);
    // An equal text keeps its version, so no stream is woken for nothing.
    if (json == state_) return;
    state_ = std::move(json);
    ++state_version_;
  }
  changed_.notify_all();
}

void SharedView::set_settings(std::string json) {
  {
    std::lock_guard lock(mutex_);
    if (json == settings_) return;
    settings_ = std::move(json);
    ++settings_version_;
  }
  changed_.notify_all();
}

void SharedView::add_script_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  script_.append(line + "\n");
  script_ends_.push_back((script_ends_.empty() ? 0 : script_ends_.back()) + line.size() + 1);
}

void SharedView::cut(std::uint64_t lines, std::uint64_t script_lines) {
  {
    std::lock_guard lock(mutex_);
    while (line_count_ > lines) {
      if (!lines_.empty()) lines_.pop_back();
      --line_count_;
    }
    cuts_.push_back(line_count_);
    if (script_lines < script_ends_.size()) {
      script_.cut(script_lines == 0 ? 0 : script_ends_[script_lines - 1]);
      script_ends_.resize(script_lines);
    }
    ++state_version_;  // the state says where the phone stands now
  }
  changed_.notify_all();
}

void SharedView::set_rewinding(std::optional<Rewinding> r) {
  {
    std::lock_guard lock(mutex_);
    if (r == rewinding_) return;
    rewinding_ = std::move(r);
    ++state_version_;
  }
  changed_.notify_all();
}

void SharedView::set_now(std::uint64_t tick) {
  std::lock_guard lock(mutex_);
  now_ = tick;
}

void SharedView::add_sound(Sound s) {
  {
    std::lock_guard lock(mutex_);
    sounds_.push_back(std::move(s));
    if (sounds_.size() > kSoundsKept) sounds_.pop_front();
    ++sound_count_;
  }
  changed_.notify_all();
}

void SharedView::set_stopped() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::vector<std::uint8_t> SharedView::frame_png() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

std::string SharedView::state() const {
  std::lock_guard lock(mutex_);
  return state_locked();
}

std::string SharedView::state_locked() const {
  // The phone's state is a JSON object; where the phone is going back to
  // is the view's to tell, since that phone is not there yet.
  if (state_.size() < 2 || state_.back() != '}') return state_;
  std::string out = state_.substr(0, state_.size() - 1);
  out += state_.size() > 2 ? "," : "";
  out += "\"rewinding\":" + rewinding_json(rewinding_) + "}";
  return out;
}

std::string SharedView::rewinding_json(const std::optional<Rewinding>& r) {
  if (!r) return "null";
  // Both are the clock's texts ("05:00.000"): nothing to escape.
  return "{\"to\":\"" + r->to + "\",\"at\":" + (r->at.empty() ? std::string("null") : "\"" + r->at + "\"") + "}";
}

std::optional<Rewinding> SharedView::rewinding() const {
  std::lock_guard lock(mutex_);
  return rewinding_;
}

std::string SharedView::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

SpoolSnapshot SharedView::script() const {
  std::lock_guard lock(mutex_);
  return {RunRecord::header(now_), script_.path(), script_.size()};
}

SpoolSnapshot SharedView::log() const {
  std::lock_guard lock(mutex_);
  return {{}, log_.path(), log_.size()};
}

std::optional<Sound> SharedView::sound(std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  const std::uint64_t first = sound_count_ - sounds_.size();
  if (number < first || number >= sound_count_) return std::nullopt;
  return sounds_[number - first];
}

bool SharedView::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

Cursor SharedView::start(std::optional<std::uint64_t> last_id, std::uint64_t cuts) const {
  std::lock_guard lock(mutex_);
  Cursor c;
  c.lines = last_id ? std::min(*last_id, line_count_) : line_count_ - std::min<std::uint64_t>(line_count_, kBacklog);
  // A stream that comes back from before a cut starts over: what its page shows is gone.
  c.cuts = last_id ? std::min<std::uint64_t>(cuts, cuts_.size()) : cuts_.size();
  c.sounds = sound_count_;
  return c;
}

bool SharedView::has_news(const Cursor& c, bool state_ok) const {
  return stopped_ || !c.caught_up || c.cuts != cuts_.size() || c.lines < line_count_ || (c.frame != frame_version_ && !frame_.empty()) ||
         (state_ok && c.state != state_version_) || c.settings != settings_version_ || c.sounds < sound_count_;
}

News SharedView::news_locked(Cursor& c, bool state_ok, std::size_t most_lines) const {
  News n;
  if (c.cuts != cuts_.size()) {
    // The page drops its lines and gets the backlog anew.
    n.cut = true;
    c.cuts = cuts_.size();
    c.lines = line_count_ - std::min<std::uint64_t>(line_count_, kBacklog);
    c.caught_up = false;
  }
  const std::uint64_t first_kept = line_count_ - lines_.size();
  if (c.lines < first_kept) {
    n.skipped += first_kept - c.lines;
    c.lines = first_kept;
  }
  const std::uint64_t limit = c.caught_up ? most_lines : kBacklog;
  if (line_count_ - c.lines > limit) {
    n.skipped += line_count_ - c.lines - limit;
    c.lines = line_count_ - limit;
  }
  for (auto i = lines_.begin() + static_cast<std::ptrdiff_t>(c.lines - first_kept); i != lines_.end(); ++i)
    n.lines.push_back(*i);
  c.lines = line_count_;
  c.caught_up = true;
  if (c.frame != frame_version_ && !frame_.empty()) n.frame = c.frame = frame_version_;
  if (state_ok && c.state != state_version_) {
    n.state = state_locked();
    c.state = state_version_;
  }
  if (c.settings != settings_version_) {
    n.settings = true;
    c.settings = settings_version_;
  }
  const std::uint64_t first_sound = sound_count_ - sounds_.size();
  for (c.sounds = std::max(c.sounds, first_sound); c.sounds < sound_count_; ++c.sounds)
    n.sounds.emplace_back(c.sounds, sounds_[c.sounds - first_sound].name);
  n.stopped = stopped_;
  return n;
}

News SharedView::wait_news(Cursor& c, std::chrono::steady_clock::time_point give_up,
                           std::chrono::steady_clock::time_point state_from, std::size_t most_lines) const {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool state_ok = now >= state_from;
    if (has_news(c, state_ok) || now >= give_up) return news_locked(c, state_ok, most_lines);
    // A new state that must wait for its turn wakes the stream then.
    const auto until = !state_ok && c.state != state_version_ ? std::min(give_up, state_from) : give_up;
    changed_.wait_until(lock, until);
  }
}

bool SharedView::wait_stopped(std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, until, [&] { return stopped_; });
}

}  // namespace qmphone::live
