/*
 * Builds one JSON object from the phone's devices, its programs and the WorldState passed in. The
 * small helpers above phone_state_json() turn enums, drive flags and counter lists into the names
 * and objects the page reads. What does not exist at the moment, such as a timer, a run to a point
 * or a peer, is given as null, so the keys stay the same. It takes no lock while it reads the
 * phone.
 */
#include "tools/qmphone/live/phone_state.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "phone/devices/data_connection/data_connection.h"
#include "phone/devices/gui/gui.h"
#include "phone/lib/vfs/drives.h"
#include "phone/devices/media/media.h"
#include "phone/phone.h"
#include "tools/qmphone/duration.h"
#include "tools/qmphone/script.h"

namespace qmphone::live {

namespace {

const char* kind_name(phone::gui::WindowKind k) {
  switch (k) {
    case phone::gui::WindowKind::kIdle: return "idle";
    case phone::gui::WindowKind::kMenu: return "menu";
    case phone::gui::WindowKind::kCanvas: return "window";
  }
  return "window";
}

// The order of the tests decides when several hold: a drive that is both read-only and full is
// told as "read-only".
std::string drive_condition(const phone::vfs::DriveState& s) {
  if (!s.present) return "missing";
  if (s.read_only) return "read-only";
  if (s.full) return "full";
  return "ok";
}

// A value's place in the list is its Counter number, so the list must follow the enum's order. The
// agent's and the peer's counters both pass through here and get the same keys.
nlohmann::json counters_json(const std::vector<int>& values) {
  nlohmann::json j = nlohmann::json::object();
  for (std::size_t i = 0; i < values.size(); ++i) j[std::string(counter_name(static_cast<Counter>(i)))] = values[i];
  return j;
}

// The six counters of the agent's last feed answer, read from its memory:
// `feed_info` points at them once a feed has been parsed.
nlohmann::json agent_counters(phone::Phone& phone) {
  auto* agent = phone.programs().find("qmagent");
  if (!agent || !agent->live) return nullptr;
  const auto pointer = agent->address_of("feed_info");
  if (!pointer) return nullptr;
  try {
    // Two steps: the symbol's address holds a pointer, and that pointer leads to the record. With
    // a record at 0x1000 the six values are read from 0x1000, 0x1004 and so on to 0x1014.
    const auto record = phone.memory().read<std::uint32_t>(*pointer);
    if (record == 0) return nullptr;
    std::vector<int> values;
    for (std::uint32_t i = 0; i < 6; ++i) values.push_back(phone.memory().read<std::int32_t>(record + 4 * i));
    return counters_json(values);
  } catch (const std::exception&) {
    return nullptr;  // a pointer the agent broke shows as no counters
  }
}

std::size_t buzzes(const phone::Media& media) {
  std::size_t n = 0;
  std::uint32_t before = 0;
  for (const auto& c : media.motor_timeline()) {
    // Only a rise from zero counts, so a change of strength within one buzz does not: strengths 0,
    // 50, 80, 0, 50 make two buzzes.
    if (c.strength != 0 && before == 0) ++n;
    before = c.strength;
  }
  return n;
}

}  // namespace

std::string phone_state_json(phone::Phone& phone, const WorldState& world) {
  auto windows = nlohmann::json::array();
  for (const auto& w : phone.gui().windows())
    windows.push_back({{"id", w.id}, {"kind", kind_name(w.kind)}, {"program", w.program}, {"focused", w.focused}});
  auto programs = nlohmann::json::array();
  for (const auto& p : phone.programs())
    if (p->live) programs.push_back(p->name);
  nlohmann::json next_timer = nullptr;
  if (auto t = phone.timers().next_expiry()) next_timer = format_clock(*t);

  // The peer's fault is told only along with its counters; without a peer the whole entry is null.
  nlohmann::json j{
      {"time", format_clock(phone.now())},
      {"tick", phone.now()},
      {"paused", world.paused},
      {"speed", world.speed},
      {"running_to", world.running_to ? nlohmann::json(*world.running_to) : nlohmann::json(nullptr)},
      {"next_timer", next_timer},
      {"windows", windows},
      {"programs", programs},
      {"agent_counters", agent_counters(phone)},
      {"vibration", {{"strength", phone.media().motor_strength()}, {"buzzes", buzzes(phone.media())}}},
      {"sounds_played", phone.media().played().size()},
      {"network", phone.data_connection().available()},
      {"drives", {{"0", drive_condition(phone.drives().state(0))}, {"4", drive_condition(phone.drives().state(4))}}},
      {"recording", world.recording},
      {"peer", world.peer ? nlohmann::json{{"counters", counters_json(*world.peer)}, {"fault", world.peer_fault}}
                          : nlohmann::json(nullptr)},
  };
  // With the replace handler, text that is not valid UTF-8, say in a program's name, gets
  // replacement characters instead of making dump() throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qmphone::live
