/*
 * Carries the programs' socket calls to the network stack and the stack's events back as messages,
 * while teaching the log which values to hide. Which fields are secret comes from the log's own
 * list, and both directions of traffic are searched for them. Sent data is searched before its
 * first line is logged, so that the line is already redacted. For received data a short tail per
 * socket is carried over in received_ to join fields split between pieces.
 */
#include "phone/devices/data_connection/data_connection.h"

#include <arpa/inet.h>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/text/percent_decode.h"
#include "phone/phone.h"

#include "platform/build_values.h"

namespace phone {

namespace {

// A piece of received data is scanned together with this much of the data
// before it, so that a secret field split between two pieces is still
// found: a name and a value of any length the agent takes.
constexpr std::size_t kCarriedValue = 1024;

}  // namespace

std::uint32_t DataConnection::server_address() {
  in_addr a{};
  // Any result but 1 means the configured text is not a numeric IPv4 address, and the caller then
  // gets 0.
  if (inet_pton(AF_INET, QM_SERVER_ADDRESS, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

DataConnection::DataConnection(Phone& phone) : phone_(phone) {
  // Registered before any socket exists, so the observer is in place from the first byte on.
  stack_.set_traffic_observer([this](int handle, sockets::TrafficDirection d, std::span<const std::uint8_t> bytes) {
    on_traffic(handle, d, bytes);
  });
  phone_.add_event_source(this);
  phone_.programs().add_unload_hook([this](Program& p) { on_unload(p); });
}

DataConnection::~DataConnection() = default;

bool DataConnection::route_service(std::string_view loopback_host, std::uint16_t loopback_port) {
  return add_route(server_address(), kServicePort, loopback_host, loopback_port);
}

bool DataConnection::add_route(std::uint32_t phone_ip, std::uint16_t phone_port, std::string_view loopback_host,
                        std::uint16_t loopback_port) {
  return stack_.add_route(phone_ip, phone_port, loopback_host, loopback_port);
}

// Ownership is judged against the program being served at this moment, so the answer depends on
// who is calling.
bool DataConnection::owned(int handle) const {
  auto owner = stack_.owner_of(handle);
  return owner && *owner == phone_.current_owner();
}

// The new socket is tied to the current program here; owned() and the cleanup at unload rely on
// that.
int DataConnection::create(int family, int type, int protocol) {
  return stack_.create(family, type, protocol, phone_.current_owner());
}

int DataConnection::connect(int handle, std::uint32_t ip_net_order, std::uint16_t port_net_order) {
  return owned(handle) ? stack_.connect(handle, ip_net_order, port_net_order) : -1;
}

int DataConnection::send(int handle, std::span<const std::uint8_t> bytes) {
  return owned(handle) ? stack_.send(handle, bytes) : -1;
}

int DataConnection::receive(int handle, std::span<std::uint8_t> out) {
  return owned(handle) ? stack_.receive(handle, out) : -1;
}

int DataConnection::shutdown(int handle, int how) { return owned(handle) ? stack_.shutdown(handle, how) : -1; }

int DataConnection::close(int handle) {
  if (!owned(handle)) return -1;
  forget(handle);
  return stack_.close(handle);
}

bool DataConnection::take(std::span<const pollfd> polled) {
  auto events = stack_.take(polled);
  for (const auto& e : events) {
    // Posted without a wait for the program: it learns of the event when the message is handled.
    phone_.post_message(kMsgSocketEvent, 0, static_cast<std::uint32_t>(e.code), static_cast<std::uint32_t>(e.handle));
    if (e.code == sockets::SocketEventCode::ended) forget(e.handle);
  }
  return !events.empty();
}

void DataConnection::on_traffic(int handle, sockets::TrafficDirection direction, std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (direction == sockets::TrafficDirection::sent) {
    // Secrets the program sends (a password in a query, its cookies) are
    // learnt before the request is logged.
    learn_secrets(text, /*percent_encoded=*/true);
    log_request(text);
    return;
  }
  // Every received byte is scanned, wherever in the answer the secret
  // comes; only the tail that may hold half a field is kept.
  const auto& fields = phone_.log().secrets();
  // With no secret fields set there is nothing to search for, so no tail is stored.
  if (fields.fields().empty()) return;
  std::string& tail = received_[handle];
  tail.append(text);
  // The search comes before the trim below, so a long piece is seen whole.
  learn_secrets(tail, /*percent_encoded=*/false);
  // Room for the longest field name and a value. If that name has 10 characters, 1034 bytes stay;
  // a full tail plus a piece of 1460 is searched as 2494 bytes and then loses its first 1460.
  const std::size_t keep = fields.longest_field() + kCarriedValue;
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);
}

void DataConnection::log_request(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find_first_of("\r\n"));
  // Redaction works on the raw bytes, the form in which the secrets were learnt, and only then is
  // the line converted to UTF-8.
  phone_.log().add("request", "request sent: " + cp1251_to_utf8(phone_.log().redact(std::string(line))));
}

void DataConnection::learn_secrets(std::string_view seen, bool percent_encoded) {
  auto& log = phone_.log();
  for (const auto& value : log.secrets().complete_field_values(seen)) {
    // Sent values are checked against decoded_ and not against the log's secrets. A value first
    // received in a cookie is already known to the log, but its decoded forms are not, and they
    // must still be added when it is sent.
    if (percent_encoded ? decoded_.count(value) != 0 : log.secrets().knows(value)) continue;
    log.add_secret(value);
    if (percent_encoded) {
      decoded_.insert(value);
      // Both settings of the decoder's flag are registered, so either reading of the value is
      // hidden.
      log.add_secret(percent_decode(value, true));
      log.add_secret(percent_decode(value, false));
    }
  }
}

// Also called for sockets that have no tail, where it changes nothing.
void DataConnection::forget(int handle) { received_.erase(handle); }

// Tails are dropped first, because their owners are looked up in the stack and close_all ends this
// program's sockets. Tails of other programs stay. A fault is reported only when close_all returns
// a count other than zero.
void DataConnection::on_unload(Program& program) {
  for (auto it = received_.begin(); it != received_.end();) {
    auto owner = stack_.owner_of(it->first);
    it = owner && *owner == program.id ? received_.erase(it) : std::next(it);
  }
  if (int n = stack_.close_all(program.id))
    phone_.fault_at("left " + std::to_string(n) + " sockets open at unload", 0, program.id);
}

}  // namespace phone
