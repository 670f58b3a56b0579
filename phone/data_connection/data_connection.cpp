/*
 * Gives programs their sockets and keeps login data out of the phone's log. Socket calls pass an
 * ownership check and then go to stack_, whose events take() turns into phone messages. The stack
 * also shows its traffic to on_traffic: sent data is logged by its first line with the password
 * masked, and received data is searched for cookie values to register as secrets. The start of
 * what a socket received is kept in received_ until the socket closes, ends or its program
 * unloads.
 */
#include "phone/data_connection/data_connection.h"

#include <arpa/inet.h>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/text/percent_decode.h"
#include "phone/phone.h"

#include "platform/build_values.h"
#include "platform/session_cookies.h"

namespace phone {

namespace {

// Cookie values sit in the headers of an answer; this much is plenty.
constexpr std::size_t kReceivedKept = 8 * 1024;
// A key and a value that fit the agent's cookies; a new piece is scanned
// from this far back, so a value split between pieces is still found.
constexpr std::size_t kRescan = 256;
// The "=" is joined to each name at compile time, so a match ends exactly where the value begins.
constexpr std::string_view kCookieKeys[] = {QM_COOKIE_PASS "=", QM_COOKIE_MID "=", QM_COOKIE_CHK "=", QM_COOKIE_SID "="};

}  // namespace

std::uint32_t Network::server_address() {
  in_addr a{};
  // inet_pton takes only a numeric dotted address and does no name lookup; other text gives 0. The
  // result is turned to host order, with the first part of the address in the highest byte.
  if (inet_pton(AF_INET, QM_SERVER_ADDRESS, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

// The observer and the hooks capture this object and nothing here takes them back, so it must live
// as long as they can be called.
Network::Network(Phone& phone) : phone_(phone) {
  stack_.set_traffic_observer([this](int handle, net::TrafficDirection d, std::span<const std::uint8_t> bytes) {
    on_traffic(handle, d, bytes);
  });
  phone_.add_event_source(this);
  phone_.programs().add_unload_hook([this](Program& p) { on_unload(p); });
}

Network::~Network() = default;

bool Network::route_service(std::string_view loopback_host, std::uint16_t loopback_port) {
  return add_route(server_address(), kServicePort, loopback_host, loopback_port);
}

bool Network::add_route(std::uint32_t phone_ip, std::uint16_t phone_port, std::string_view loopback_host,
                        std::uint16_t loopback_port) {
  return stack_.add_route(phone_ip, phone_port, loopback_host, loopback_port);
}

// An unknown handle has no owner and fails just like another program's handle, so callers answer
// -1 to both.
bool Network::owned(int handle) const {
  auto owner = stack_.owner_of(handle);
  return owner && *owner == phone_.current_owner();
}

int Network::create(int family, int type, int protocol) {
  return stack_.create(family, type, protocol, phone_.current_owner());
}

int Network::connect(int handle, std::uint32_t ip_net_order, std::uint16_t port_net_order) {
  return owned(handle) ? stack_.connect(handle, ip_net_order, port_net_order) : -1;
}

int Network::send(int handle, std::span<const std::uint8_t> bytes) {
  return owned(handle) ? stack_.send(handle, bytes) : -1;
}

int Network::receive(int handle, std::span<std::uint8_t> out) {
  return owned(handle) ? stack_.receive(handle, out) : -1;
}

int Network::shutdown(int handle, int how) { return owned(handle) ? stack_.shutdown(handle, how) : -1; }

int Network::close(int handle) {
  if (!owned(handle)) return -1;
  // The kept bytes go with the socket, so a later one given the same number would not be scanned
  // together with old data.
  forget(handle);
  return stack_.close(handle);
}

bool Network::take(std::span<const pollfd> polled) {
  auto events = stack_.take(polled);
  for (const auto& e : events) {
    phone_.post_message(kMsgSocketEvent, 0, static_cast<std::uint32_t>(e.code), static_cast<std::uint32_t>(e.handle));
    // A socket can end without the program closing it, so its kept bytes are dropped here as well.
    if (e.code == net::SocketEventCode::ended) forget(e.handle);
  }
  return !events.empty();
}

void Network::on_traffic(int handle, net::TrafficDirection direction, std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (direction == net::TrafficDirection::sent) {
    log_request(text);
    return;
  }
  std::string& seen = received_[handle];
  if (seen.size() >= kReceivedKept) return;
  // Taken before the append, so the scan covers the new piece and up to 256 bytes before it. With
  // 1000 bytes kept and 500 arriving, it runs from 744 to 1500.
  std::size_t from = seen.size() > kRescan ? seen.size() - kRescan : 0;
  // Only what still fits is added: at 8000 bytes kept, 192 more are taken, and later pieces return
  // early above.
  seen.append(text.substr(0, kReceivedKept - seen.size()));
  learn_cookies(std::string_view(seen).substr(from));
}

void Network::log_request(std::string_view bytes) {
  // Without a line end the whole piece is taken, since substr accepts npos as a length.
  std::string_view line = bytes.substr(0, bytes.find_first_of("\r\n"));
  std::string shown(line);
  // The password of a login query is a secret wherever it shows up later.
  if (auto at = shown.find("pass="); at != std::string::npos) {
    std::size_t begin = at + 5;
    std::size_t end = shown.find_first_of("& ", begin);
    if (end == std::string::npos) end = shown.size();
    std::string value = shown.substr(begin, end - begin);
    if (!value.empty()) {
      // Registered both as sent and decoded, because either form may turn up in a later log line.
      // For "pass=ab%21&x=1" that is "ab%21" and "ab!", and the line is shown as "pass=***&x=1".
      phone_.log().add_secret(value);
      phone_.log().add_secret(percent_decode(value, true));
    }
    shown.replace(begin, end - begin, "***");
  }
  phone_.log().add("request", "request sent: " + cp1251_to_utf8(shown));
}

// Registers a value only once its terminator has arrived. If one piece ends in "ab" and the next
// starts with "c;", the first scan learns nothing and the second, reaching back, learns "abc".
// Overlapping scans may register the same value again.
void Network::learn_cookies(std::string_view seen) {
  for (auto key : kCookieKeys) {
    for (std::size_t at = seen.find(key); at != std::string::npos; at = seen.find(key, at + 1)) {
      std::size_t begin = at + key.size();
      std::size_t end = seen.find_first_of(";\r\n", begin);
      if (end == std::string::npos) break;  // the value may still be arriving
      if (end > begin) phone_.log().add_secret(seen.substr(begin, end - begin));
    }
  }
}

// Erasing a handle that never received anything does nothing, so callers need not check.
void Network::forget(int handle) { received_.erase(handle); }

void Network::on_unload(Program& program) {
  // Runs before close_all, while the stack can still tell whose each socket is. erase returns the
  // next entry, which keeps the loop valid.
  for (auto it = received_.begin(); it != received_.end();) {
    auto owner = stack_.owner_of(it->first);
    it = owner && *owner == program.id ? received_.erase(it) : std::next(it);
  }
  if (int n = stack_.close_all(program.id))
    phone_.fault_at("left " + std::to_string(n) + " sockets open at unload", 0, program.id);
}

}  // namespace phone
