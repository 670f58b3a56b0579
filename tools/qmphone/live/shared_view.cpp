/*
 * Keeps the phone's latest output under one mutex and wakes readers when it changes. Lines and
 * sounds are lists that only grow, so a cursor holds a position in them; frame, state and settings
 * are replaced in place and carry a version. A reader takes a cursor from start() and passes it to
 * wait_news again and again. It may miss a frame or state that was soon replaced, but no line
 * added after its start.
 */
#include "tools/qmphone/live/shared_view.h"

#include "tools/qmphone/live/run_record.h"

namespace qmphone::live {

void SharedView::add_line(std::string kind, std::string timeline, std::string json) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::move(kind), std::move(timeline)});
    log_ += json;
    log_ += '\n';
  }
  // Notified after the lock is released, so a woken reader does not run straight into a held
  // mutex.
  changed_.notify_all();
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

// Wakes nobody, as set_now does: neither the script nor the tick is part of News.
void SharedView::add_script_line(std::string line) {
  std::lock_guard lock(mutex_);
  script_lines_.push_back(std::move(line));
}

void SharedView::set_now(std::uint64_t tick) {
  std::lock_guard lock(mutex_);
  now_ = tick;
}

void SharedView::add_sound(Sound s) {
  {
    std::lock_guard lock(mutex_);
    sounds_.push_back(std::move(s));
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
  return state_;
}

std::string SharedView::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string SharedView::script() const {
  std::lock_guard lock(mutex_);
  return RunRecord::run_script(script_lines_, now_);
}

std::string SharedView::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::optional<Sound> SharedView::sound(std::size_t number) const {
  std::lock_guard lock(mutex_);
  if (number >= sounds_.size()) return std::nullopt;
  return sounds_[number];
}

bool SharedView::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

Cursor SharedView::start() const {
  std::lock_guard lock(mutex_);
  Cursor c;
  c.lines = lines_.size() > kBacklog ? lines_.size() - kBacklog : 0;
  c.sounds = sounds_.size();
  return c;
}

// The caller must hold mutex_. Each item handed out moves the cursor, so it is given once.
News SharedView::news_locked(Cursor& c) const {
  News n;
  for (; c.lines < lines_.size(); ++c.lines) n.lines.push_back(lines_[c.lines]);
  // Jumps to the newest number: a cursor at 3 with version 7 gets only 7, and the picture itself
  // comes from frame_png.
  if (c.frame != frame_version_ && !frame_.empty()) n.frame = c.frame = frame_version_;
  if (c.state != state_version_) {
    n.state = state_;
    c.state = state_version_;
  }
  if (c.settings != settings_version_) {
    n.settings = true;
    c.settings = settings_version_;
  }
  for (; c.sounds < sounds_.size(); ++c.sounds) n.sounds.emplace_back(c.sounds, sounds_[c.sounds].name);
  n.stopped = stopped_;
  return n;
}

News SharedView::wait_news(Cursor& c, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  // The condition must match the tests in news_locked, or news would wait for the timeout. Once
  // stopped it is true at once, so a reader has to leave its loop on News::stopped.
  changed_.wait_for(lock, wait, [&] {
    return stopped_ || c.lines < lines_.size() || (c.frame != frame_version_ && !frame_.empty()) ||
           c.state != state_version_ || c.settings != settings_version_ || c.sounds < sounds_.size();
  });
  return news_locked(c);
}

}  // namespace qmphone::live
