// The service the agent talks to: the built-in peer, run in this process on
// an ephemeral loopback port, or an endpoint the user runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"
#include "tools/qmphone/stepped_peer.h"
#include "tools/qmservice/service_peer.h"

namespace qmphone {


// The account the built-in peer knows unless told otherwise, and what the
// runner writes into the settings by default.
inline constexpr const char* kDemoEmail = "demo@quillmora.example";
inline constexpr const char* kDemoPassword = "quill-demo-7";

class ServiceLink {
 public:
  // Starts the built-in peer with the demo account (and `account`, when
  // another is given), or only remembers the endpoint. Throws
  // std::runtime_error when the peer cannot listen.
  ServiceLink(const ServiceChoice& choice, const std::optional<Account>& account);
  ~ServiceLink();
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  bool builtin() const { return peer_ != nullptr; }
  // The built-in peer as the phone steps it; nullptr for an outside one.
  phone::LocalPeer* local_peer() { return stepped_.get(); }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  std::string describe() const;

  // Peer actions of a script; the reason when they cannot be done.
  std::optional<std::string> apply(const SetCounters& c);
  std::optional<std::string> apply(const SetPeerFault& f);

  // The built-in peer's six counters for the demo account, in the order of
  // Counter (script.h); nothing without the built-in peer.
  std::optional<std::vector<int>> counters() const;

  // Cookies the peer has handed out, so they can be hidden in the output.
  std::vector<std::string> cookie_values() const;

  // The built-in peer keeps its deadlines in the phone's time (`ticks`,
  // the phone's clock, outlives the link).
  void keep_phone_time(const std::uint64_t* ticks);
  // Connections the built-in peer holds now.
  std::size_t open_connections() const;
  // In a forked copy that goes on alone (qmservice::ServicePeer).
  bool renew_after_fork();

 private:
  std::unique_ptr<qmservice::ServicePeer> peer_;
  std::unique_ptr<SteppedPeer> stepped_;
  std::vector<std::string> accounts_;  // e-mails the peer knows, in the agent's encoding
  std::string host_;
  std::uint16_t port_ = 0;
};

}  // namespace qmphone
