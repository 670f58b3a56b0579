// The phone's data connection: the sockets of the programs (real
// non-blocking TCP through phone::sockets::NetStack), the routes that lead the
// service's server to a loopback peer, and the socket events, which reach
// the programs as message 1008 (data0 = event 140-143, data1 = socket).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "phone/firmware/event_source.h"
#include "phone/lib/sockets/net_stack.h"

namespace phone {

class Phone;
struct Program;

class DataConnection : public EventSource {
 public:
  explicit DataConnection(Phone& phone);
  ~DataConnection() override;
  DataConnection(const DataConnection&) = delete;
  DataConnection& operator=(const DataConnection&) = delete;

  // The build's server address (host order), which route_service leads on.
  static std::uint32_t server_address();
  static constexpr std::uint16_t kServicePort = 80;

  // The server address, port 80, to a loopback endpoint. False for a target
  // that is not a numeric loopback address.
  bool route_service(std::string_view loopback_host, std::uint16_t loopback_port);
  bool add_route(std::uint32_t phone_ip, std::uint16_t phone_port, std::string_view loopback_host,
                 std::uint16_t loopback_port);

  // Switching the data connection off ends every open connection.
  void set_available(bool available) { stack_.set_available(available); }
  bool available() const { return stack_.available(); }

  int open_sockets(int owner) const { return stack_.open_count(owner); }
  int total_open() const { return stack_.total_open(); }

  // The socket services, for the program being served. Calls on a socket
  // of another program are refused (-1) like calls on an unknown one.
  int create(int family, int type, int protocol);
  int connect(int handle, std::uint32_t ip_net_order, std::uint16_t port_net_order);
  int send(int handle, std::span<const std::uint8_t> bytes);
  int receive(int handle, std::span<std::uint8_t> out);
  int shutdown(int handle, int how);
  int close(int handle);

  // The host sockets, for the phone's one poll.
  void append_pollfds(std::vector<pollfd>& out) override { stack_.append_pollfds(out); }
  bool take(std::span<const pollfd> polled) override;
  bool owes() const override { return stack_.has_pending_activity(); }

 private:
  bool owned(int handle) const;
  void on_traffic(int handle, sockets::TrafficDirection direction, std::span<const std::uint8_t> bytes);
  void log_request(std::string_view bytes);
  void learn_secrets(std::string_view seen, bool percent_encoded);
  void forget(int handle);
  void on_unload(Program& program);

  Phone& phone_;
  sockets::NetStack stack_;
  // The last bytes each socket received, scanned again with the next piece
  // for the values of the secret fields (phone/lib/secrets), so that the
  // logs never show them; bounded.
  std::map<int, std::string> received_;
  // Values sent percent-encoded whose decoded forms are secrets too: the
  // same cookies go out in every request.
  std::unordered_set<std::string> decoded_;
};

}  // namespace phone
