#include "tools/qmservice/service_peer.h"

#include "tools/qmservice/fault_plan.h"
#include "tools/qmservice/front_door.h"
#include "tools/qmservice/http_layer.h"

namespace qmservice {

struct ServicePeer::Parts {
  explicit Parts(const PeerOptions& options)
      : log(options.request_log_capacity),
        http(accounts, faults),
        front(ConnectionLimits{options.idle_timeout, options.max_request_bytes}, options.max_connections,
              faults, log, http) {}

  AccountBook accounts;
  FaultPlan faults;
  RequestLog log;
  HttpLayer http;
  FrontDoor front;  // last: its threads use everything above
};

ServicePeer::ServicePeer(PeerOptions options) : parts_(std::make_unique<Parts>(options)) {}

ServicePeer::~ServicePeer() { stop(); }

void ServicePeer::add_account(std::string email, std::string password, Counters counters) {
  parts_->accounts.add(std::move(email), std::move(password), counters);
}

bool ServicePeer::set_counters(std::string_view email, Counters counters) {
  return parts_->accounts.set_counters(email, counters);
}

std::optional<Counters> ServicePeer::counters(std::string_view email) const {
  return parts_->accounts.counters(email);
}

std::optional<Cookies> ServicePeer::cookies_for(std::string_view email) const {
  return parts_->accounts.cookies(email);
}

bool ServicePeer::set_fault(Fault fault, int count) {
  parts_->faults.set(fault, fault == Fault::Refuse ? -1 : count);
  return parts_->front.set_listening(fault != Fault::Refuse);
}

Fault ServicePeer::fault() const { return parts_->faults.current(); }

std::uint16_t ServicePeer::start(std::uint16_t port) { return parts_->front.start(port); }

void ServicePeer::stop() { parts_->front.stop(); }

bool ServicePeer::running() const { return parts_->front.running(); }

std::uint16_t ServicePeer::port() const { return parts_->front.port(); }

std::vector<RecordedRequest> ServicePeer::requests() const { return parts_->log.snapshot(); }

void ServicePeer::clear_requests() { parts_->log.clear(); }

std::size_t ServicePeer::request_count() const { return parts_->log.total(); }

bool ServicePeer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return parts_->log.wait_for_total(count, timeout);
}

std::size_t ServicePeer::open_connections() const { return parts_->front.open_connections(); }

bool ServicePeer::wait_until_idle(std::chrono::milliseconds timeout) const {
  return parts_->front.wait_until_idle(timeout);
}

}  // namespace qmservice
