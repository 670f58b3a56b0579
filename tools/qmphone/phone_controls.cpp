/*
 * Passes the runner's requests on to the phone's own parts and keeps no state; where a request can
 * be refused, an empty result means it was carried out.
 */
#include "tools/qmphone/phone_controls.h"

#include "phone/apps/settings_editor.h"
#include "phone/devices/data_connection/data_connection.h"
#include "phone/phone.h"

namespace qmphone {

std::optional<std::string> route_service(phone::Phone& phone, const std::string& host, std::uint16_t port) {
  // A refusal comes back as a plain false, so the reason is worded here.
  if (phone.data_connection().route_service(host, port)) return std::nullopt;
  return "the phone refused the route to " + host + ":" + std::to_string(port) + " (not a loopback endpoint)";
}

void set_network_available(phone::Phone& phone, bool available) { phone.data_connection().set_available(available); }

std::optional<std::string> edit_settings(phone::Phone& phone, const std::string& guest_file,
                                         const std::vector<SettingEdit>& edits) {
  auto status = phone.settings_editor().edit_and_save(guest_file, edits);
  if (status) return std::nullopt;
  // Reached only when the status tested false, which is when it holds an error to read.
  return status.error();
}

}  // namespace qmphone
