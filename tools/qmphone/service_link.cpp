#include "tools/qmphone/service_link.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "phone/lib/text/cp1251.h"
#include "tools/qmservice/service_peer.h"

namespace qmphone {

namespace {

// A Counter is the slot of its int in the feed record.
int& field(qmservice::Counters& c, Counter which) { return c.*qmservice::kCounterSlots[static_cast<int>(which)]; }

}  // namespace

ServiceLink::ServiceLink(const ServiceChoice& choice, const std::optional<Account>& account) {
  if (const auto* endpoint = std::get_if<ServiceEndpoint>(&choice)) {
    host_ = endpoint->host;
    port_ = endpoint->port;
    return;
  }
  peer_ = std::make_unique<qmservice::ServicePeer>();
  peer_->add_account(kDemoEmail, kDemoPassword);
  accounts_.push_back(kDemoEmail);
  if (account && account->email != kDemoEmail) {
    // The peer compares what the agent sends: its Windows-1251 bytes. A
    // given account that Windows-1251 cannot hold was refused before the
    // run; a kept one came from those bytes.
    const std::string email = phone::utf8_to_cp1251(account->email);
    peer_->add_account(email, phone::utf8_to_cp1251(account->password));
    accounts_.push_back(email);
  }
  try {
    port_ = peer_->open(0);
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("the built-in service cannot listen on loopback: ") + e.what());
  }
  host_ = "127.0.0.1";
  stepped_ = std::make_unique<SteppedPeer>(*peer_);
}

ServiceLink::~ServiceLink() {
  if (peer_) peer_->stop();
}

void ServiceLink::keep_phone_time(const std::uint64_t* ticks) {
  if (stepped_) stepped_->keep_time_of(ticks);
}

std::size_t ServiceLink::open_connections() const { return peer_ ? peer_->open_connections() : 0; }

bool ServiceLink::renew_after_fork() { return !peer_ || peer_->renew_after_fork(); }

std::string ServiceLink::describe() const {
  const std::string where = (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" +
                            std::to_string(port_);
  return builtin() ? "built-in service on " + where : "service at " + where;
}

std::optional<std::string> ServiceLink::apply(const SetCounters& c) {
  if (!peer_) return "peer counters need the built-in service";
  // Every account the peer knows moves together: the script does not say
  // which one the agent is using.
  for (const auto& email : accounts_) {
    auto counters = peer_->counters(email).value_or(qmservice::Counters{});
    for (const auto& change : c.changes) {
      auto& v = field(counters, change.counter);
      // Changes are applied in order on one copy, so from 3, messages=+2 then messages=+1 gives 6.
      // The sum is done in 64 bits and capped: 2147483646 with +5 becomes 2147483647.
      const std::int64_t next = change.relative ? std::int64_t{v} + change.value : change.value;
      v = static_cast<int>(std::min<std::int64_t>(next, INT32_MAX));
    }
    peer_->set_counters(email, counters);
  }
  return std::nullopt;
}

std::optional<std::string> ServiceLink::apply(const SetPeerFault& f) {
  if (!peer_) return "peer faults need the built-in service";
  // Clearing with None passes -1, whatever count the action holds.
  if (!peer_->set_fault(f.fault, f.fault == PeerFault::None ? -1 : f.count))
    return "the built-in service could not put on the fault";
  return std::nullopt;
}

std::optional<std::vector<int>> ServiceLink::counters() const {
  if (!peer_) return std::nullopt;
  const auto c = peer_->counters(kDemoEmail).value_or(qmservice::Counters{});
  return std::vector<int>{c.messages, c.friends, c.events, c.photos, c.videos, c.groups};
}

std::vector<std::string> ServiceLink::cookie_values() const {
  std::vector<std::string> out;
  if (!peer_) return out;
  for (const auto& email : accounts_) {
    if (auto c = peer_->cookies_for(email))
      for (const auto* v : {&c->remixpass, &c->remixmid, &c->remixchk, &c->remixsid})
        if (!v->empty()) out.push_back(*v);
  }
  return out;
}

}  // namespace qmphone
