/*
 * Keeps the sockets in a map by handle and passes each program call to the socket found there; an
 * unknown handle gives -1. Events are made in two halves: append_pollfds lists the descriptors to
 * wait on and remembers their handles, then take hands the results back to those sockets, collects
 * what is due and removes the sockets that have ended. poll runs both halves around one host wait.
 */
#include "phone/lib/sockets/net_stack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace phone::sockets {

// A negative first_handle is raised to 0, because -1 is the failure result of create.
NetStack::NetStack(NetStackOptions options)
    : options_(options), next_handle_(std::max(options.first_handle, 0)) {}

bool NetStack::add_route(std::uint32_t phone_ip, std::uint16_t port, std::string_view loopback_host,
                         std::uint16_t loopback_port) {
  return routes_.add(phone_ip, port, loopback_host, loopback_port);
}

void NetStack::set_available(bool available) {
  available_ = available;
  if (!available) {
    // This marks the sockets as failed but leaves them in the map, so that the next take can still
    // post their 143.
    for (auto& [handle, socket] : sockets_) socket.lose_connection();
  }
}

int NetStack::create(int family, int type, int protocol, int owner) {
  if (family != family_ipv4 || type != type_stream) return -1;
  if (protocol != 0 && protocol != IPPROTO_TCP) return -1;
  // The counter is wider than int: after INT_MAX has been issued it stands one above, and create
  // refuses from then on instead of wrapping round to old handles.
  if (sockets_.size() >= options_.max_sockets || next_handle_ > INT_MAX) return -1;
  const int handle = static_cast<int>(next_handle_++);
  sockets_.try_emplace(handle, handle, owner, options_.limits);
  return handle;
}

int NetStack::connect(int handle, std::uint32_t ip_net_order, std::uint16_t port_net_order) {
  PhoneSocket* socket = find(handle);
  if (socket == nullptr || !available_) return -1;
  // Routes are keyed in host order. On a little-endian host, port 80 stored as bytes 00 50 reads
  // as 0x5000 until ntohs makes it 80.
  const auto target = routes_.find(ntohl(ip_net_order), ntohs(port_net_order));
  if (!target) return -1;
  return socket->connect(*target);
}

int NetStack::send(int handle, std::span<const std::uint8_t> bytes) {
  PhoneSocket* socket = find(handle);
  if (socket == nullptr) return -1;
  const int accepted = socket->send(bytes);
  if (accepted > 0) report(handle, TrafficDirection::sent, bytes.first(static_cast<std::size_t>(accepted)));
  return accepted;
}

int NetStack::receive(int handle, std::span<std::uint8_t> out) {
  PhoneSocket* socket = find(handle);
  if (socket == nullptr) return -1;
  const int got = socket->receive(out);
  if (got > 0) report(handle, TrafficDirection::received, out.first(static_cast<std::size_t>(got)));
  return got;
}

int NetStack::shutdown(int handle, int how) {
  PhoneSocket* socket = find(handle);
  return socket == nullptr ? -1 : socket->shutdown(how);
}

int NetStack::close(int handle) { return sockets_.erase(handle) == 1 ? 0 : -1; }

void NetStack::append_pollfds(std::vector<pollfd>& out) {
  polled_.clear();
  for (auto& [handle, socket] : sockets_) {
    if (const short interest = socket.poll_interest(); interest != 0) {
      out.push_back({socket.host_fd(), interest, 0});
      // Pushed in step with out, since a pollfd carries no handle: entry i here belongs to the
      // i-th descriptor added by this call.
      polled_.push_back(handle);
    }
  }
}

std::vector<SocketEvent> NetStack::take(std::span<const pollfd> polled) {
  for (std::size_t i = 0; i < polled.size() && i < polled_.size(); ++i) {
    if (polled[i].revents == 0) continue;
    // The program may have closed the socket between the two halves; its handle is then no longer
    // found and the result is dropped.
    if (PhoneSocket* socket = find(polled_[i]); socket && socket->host_fd() == polled[i].fd)
      socket->on_ready(polled[i].revents);
  }
  polled_.clear();
  std::vector<SocketEvent> events;
  // Every socket is asked, not just those polled: a failed one has no poll interest but still owes
  // its 143.
  for (auto& [handle, socket] : sockets_) socket.collect_events(events);
  // Collecting the events is what finishes a socket, so removal has to come after it, and outside
  // the loop over the map.
  std::erase_if(sockets_, [](const auto& entry) { return entry.second.finished(); });
  return events;
}

bool NetStack::has_due_events() const {
  return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) { return entry.second.has_due_events(); });
}

std::vector<SocketEvent> NetStack::poll(std::chrono::milliseconds max_wait) {
  std::vector<pollfd> fds;
  append_pollfds(fds);
  if (!fds.empty()) {
    const long long wait = has_due_events() ? 0 : std::clamp<long long>(max_wait.count(), 0, INT_MAX);
    // On EINTR nothing is ready this time; the caller polls again.
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) <= 0)
      for (auto& f : fds) f.revents = 0;
  }
  // Also reached with no descriptors, so events already due are still delivered.
  return take(fds);
}

bool NetStack::has_pending_activity() const {
  return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) {
    return entry.second.has_due_events() || entry.second.poll_interest() != 0;
  });
}

int NetStack::open_count(int owner) const {
  const auto owned = [owner](const auto& entry) { return entry.second.owner() == owner; };
  return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(), owned));
}

// Erasing an entry destroys its socket without collecting events, so nothing is posted for it.
int NetStack::close_all(int owner) {
  return static_cast<int>(
      std::erase_if(sockets_, [owner](const auto& entry) { return entry.second.owner() == owner; }));
}

std::optional<int> NetStack::owner_of(int handle) const {
  const auto found = sockets_.find(handle);
  if (found == sockets_.end()) return std::nullopt;
  return found->second.owner();
}

PhoneSocket* NetStack::find(int handle) {
  const auto found = sockets_.find(handle);
  return found == sockets_.end() ? nullptr : &found->second;
}

void NetStack::report(int handle, TrafficDirection direction, std::span<const std::uint8_t> bytes) const {
  if (observer_) observer_(handle, direction, bytes);
}

}  // namespace phone::sockets
