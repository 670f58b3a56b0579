/*
 * Holds one optional recording per Stretch and feeds them all from the phone's tick-end hook.
 * start() fills a slot, each tick's end offers the screen to every filled slot, and stop() empties
 * the slot and turns its frames into a file. Pictures equal to the slot's last one are dropped, so
 * a frame marks a change.
 */
#include "tools/qmphone/screen_recorder.h"

#include <algorithm>

#include "phone/devices/gui/gui.h"
#include "phone/phone.h"
#include "phone/devices/gui/screen_metrics.h"
#include "tools/qmphone/webp_animation.h"

namespace qmphone {

ScreenRecorder::ScreenRecorder(phone::Phone& phone) : phone_(phone) {
  phone_.add_tick_end_hook([this](std::uint64_t tick) { on_tick_end(tick); });
}

// Defined here, where WebpAnimation is complete: the header only declares it, and destroying the
// unique_ptr needs the full type.
ScreenRecorder::~ScreenRecorder() = default;

bool ScreenRecorder::recording(Stretch s) const { return open_[static_cast<std::size_t>(s)].has_value(); }

void ScreenRecorder::capture(Open& o, std::uint64_t tick, const std::vector<std::uint16_t>& pixels) {
  if (o.any && pixels == o.last) return;
  // A tick that ended before the start is the picture the start found.
  o.animation->add(std::max(tick, o.start_tick), pixels);
  o.last = pixels;
  o.any = true;
}

void ScreenRecorder::on_tick_end(std::uint64_t tick) {
  bool any_open = false;
  for (const auto& o : open_) any_open = any_open || o.has_value();
  if (!any_open) return;
  // Read once for all open slots, and not at all when none is open.
  const auto pixels = phone_.gui().screen_pixels();
  for (auto& o : open_)
    if (o) capture(*o, tick, pixels);
}

bool ScreenRecorder::start(Stretch s) {
  auto& slot = open_[static_cast<std::size_t>(s)];
  if (slot) return false;
  slot.emplace();
  slot->start_tick = phone_.now();
  slot->animation = std::make_unique<WebpAnimation>(phone::kScreenWidth, phone::kScreenHeight, slot->start_tick);
  return true;
}

std::variant<Recording, std::string> ScreenRecorder::stop(Stretch s) {
  auto& slot = open_[static_cast<std::size_t>(s)];
  if (!slot) return std::string("nothing is being recorded");
  // The slot is emptied before encoding, so even when finish() fails the stretch can be started
  // again.
  Open o = std::move(*slot);
  slot.reset();
  const auto end = phone_.now();
  // A stretch the clock never left is the one picture it shows.
  if (!o.any) capture(o, o.start_tick, phone_.gui().screen_pixels());
  Recording r;
  r.frames = o.animation->frames();
  r.start_tick = o.start_tick;
  r.end_tick = end;
  auto bytes = o.animation->finish(end);
  r.cut = o.animation->cut();
  if (auto* why = std::get_if<std::string>(&bytes)) return *why;
  r.webp = std::move(std::get<std::vector<std::uint8_t>>(bytes));
  return r;
}

}  // namespace qmphone
