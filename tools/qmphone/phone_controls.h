// What the runner does to the phone from outside, in the phone's own terms:
// the data connection, the route to the service, the settings editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace phone {
class Phone;
}

namespace qmphone {

// Routes the build's server address, port 80, to a loopback endpoint.
// The reason when the phone refuses the route.
std::optional<std::string> route_service(phone::Phone& phone, const std::string& host, std::uint16_t port);

void set_network_available(phone::Phone& phone, bool available);

// Sets records of the settings file through the phone's settings editor,
// which enforces each record's limits, saves and posts 1009: all of them,
// or none when one is refused. Paths and values are UTF-8. The editor's
// reason when it refuses.
using SettingEdit = std::pair<std::string, std::string>;
std::optional<std::string> edit_settings(phone::Phone& phone, const std::string& guest_file,
                                         const std::vector<SettingEdit>& edits);

}  // namespace qmphone
