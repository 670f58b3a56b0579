// What /api/state tells of the phone: its clock, windows and programs, the
// counters the agent holds, and the world around it. Made in the phone's
// thread; it holds no password and no cookie.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace phone {
class Phone;
}

namespace qmphone::live {

struct WorldState {
  bool paused = false;
  std::string speed;                       // "x1", "x10", "x100", "max"
  std::optional<std::vector<int>> peer;    // the built-in peer's counters
  std::string peer_fault = "none";         // the last one put on
  std::optional<std::string> running_to;   // a run to a point: where it ends
  bool recording = false;                  // the page's recording is under way
};

std::string phone_state_json(phone::Phone& phone, const WorldState& world);

}  // namespace qmphone::live
