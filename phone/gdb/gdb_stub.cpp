/*
 * Answers a gdb debugger over a single loopback TCP connection while the phone's CPU is halted.
 * Once listen() has made the socket, a connection is accepted or taken over, and stopped() runs
 * the packet loop until a packet lets the target go on. Bytes pass from read_some() through
 * decoder_ into pending_, which stopped() and interrupt_requested() both draw from; answer() turns
 * one packet into a reply without touching the socket. A client_ of -1 means no debugger: failed
 * sends and receives set it, so the loops test it instead of an error code.
 */
#include "phone/gdb/gdb_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "phone/machine/stop_request.h"

namespace phone::gdb {

namespace {

constexpr std::string_view kTargetXml =
    "<?xml version=\"1.0\"?>"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
    "<target version=\"1.0\">"
    "<architecture>arm</architecture>"
    // No operating system's conventions: the loaded images come from the
    // library list (a debugger built for a Linux host would look elsewhere).
    "<osabi>none</osabi>"
    "<feature name=\"org.gnu.gdb.arm.core\">"
    "<reg name=\"r0\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r1\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r2\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r3\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r4\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r5\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r6\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r7\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r8\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r9\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r10\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r11\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"r12\" bitsize=\"32\" type=\"uint32\"/>"
    "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "<reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
    "<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"
    "</feature>"
    "</target>";

constexpr int kGdbCpsrNumber = 25;
// What one packet may carry: memory reads are cut to fit.
constexpr std::uint32_t kPacketSize = 0x4000;

// Two lowercase digits, high one first: 5 gives "05", 11 gives "0b".
std::string signal_hex(int sig) {
  constexpr char d[] = "0123456789abcdef";
  return {d[(sig >> 4) & 15], d[sig & 15]};
}

// Accepts numeric addresses and the one name "localhost"; no other name is looked up. On success
// the port in addr is still 0, for listen() to fill in.
bool loopback_host(const std::string& host, sockaddr_storage& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  std::string h = host == "localhost" ? "127.0.0.1" : host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  if (inet_pton(AF_INET, h.c_str(), &v4->sin_addr) == 1) {
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return false;
    v4->sin_family = AF_INET;
    len = sizeof *v4;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return false;
    v6->sin6_family = AF_INET6;
    len = sizeof *v6;
    return true;
  }
  return false;
}

// "addr,len" in hex.
bool parse_addr_len(std::string_view s, std::uint32_t& addr, std::uint32_t& len) {
  auto comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  auto a = parse_hex_number(s.substr(0, comma));
  auto l = parse_hex_number(s.substr(comma + 1));
  if (!a || !l) return false;
  // Stored only once both halves have parsed, so a failure leaves the caller's values untouched.
  addr = *a;
  len = *l;
  return true;
}

}  // namespace

std::variant<std::unique_ptr<GdbStub>, std::string> GdbStub::listen(const std::string& host, std::uint16_t port) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!loopback_host(host, addr, len)) return "the debugger's address must be loopback (127.0.0.0/8, localhost or ::1): " + host;
  reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(port);  // same offset in both families
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("cannot open a socket: ") + std::strerror(errno);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 1) != 0) {
    // Copied before close(), which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return "cannot listen at " + host + ":" + std::to_string(port) + ": " + why;
  }
  // Asks the system for the port really bound, since a request for port 0 lets it choose one.
  sockaddr_storage bound;
  socklen_t blen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  // The constructor is private, so std::make_unique could not call it.
  auto stub = std::unique_ptr<GdbStub>(new GdbStub());
  stub->listener_ = fd;
  stub->host_ = host;
  stub->port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return stub;
}

GdbStub::~GdbStub() {
  drop_client();
  if (listener_ >= 0) ::close(listener_);
}

// Lets go of any earlier debugger first, then waits on the listener and the stop descriptor
// together, so that a stop request wakes the poll.
bool GdbStub::accept_client() {
  drop_client();
  int fd = -1;
  // A stop request (a signal to the runner) ends the wait: no debugger then.
  for (;;) {
    if (stop_requested()) return false;
    // Built afresh each round with revents at 0: after an interrupted poll the POLLIN test below
    // fails and the loop comes back to the stop check.
    pollfd p[2] = {{listener_, POLLIN, 0}, {stop_descriptor(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return false;
    if (!(p[0].revents & POLLIN)) continue;
    fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // ECONNABORTED means the peer gave up before it was accepted, so the wait goes on for the next
    // one. Other errors end it.
    if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) break;
  }
  if (fd < 0) return false;
  take_client(fd);
  return true;
}

bool GdbStub::accept_waiting() {
  if (client_ >= 0) return true;
  pollfd p{listener_, POLLIN, 0};
  // A timeout of 0 makes this a mere look, so it can be called while the phone runs.
  if (::poll(&p, 1, 0) <= 0) return false;
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  take_client(fd);
  return true;
}

void GdbStub::take_client(int fd) {
  // Without it every small packet waits for the peer's delayed ack.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Everything below belongs to one connection. A new debugger starts with acknowledgements on, is
  // owed no stop reply, and must not inherit bytes or packets left from the one before.
  client_ = fd;
  no_ack_ = false;
  interrupt_ = false;
  running_ = false;
  decoder_ = RspDecoder{};
  pending_.clear();
}

void GdbStub::take_over(int connection, bool no_ack) {
  drop_client();
  take_client(connection);
  // Set after take_client(), which clears both. With running_ true, the next stopped() sends its
  // stop reply at once, as the waiting debugger expects.
  no_ack_ = no_ack;
  running_ = true;
}

void GdbStub::forget_client() {
  // Other processes hold the connection: closing this reference ends nothing.
  drop_client();
  pending_.clear();
}

// Harmless to call twice. It leaves pending_ as it is; take_client() empties that before the next
// debugger is served.
void GdbStub::drop_client() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

// Loops because send() may take only part of the bytes. A failure drops the client and is not
// reported otherwise.
void GdbStub::send_raw(std::string_view bytes) {
  while (client_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; the default would be a SIGPIPE,
    // which ends the process.
    ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop_client();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void GdbStub::send_packet(std::string_view payload) { send_raw(rsp_frame(payload)); }

// True means the caller may go on, not that anything arrived: a look that finds nothing also
// returns true. False means the connection is gone, polling failed or, when blocking, a stop was
// requested.
bool GdbStub::read_some(bool block) {
  if (client_ < 0) return false;
  // A stop request ends a wait for the debugger's next packet as if it had gone.
  if (block && stop_requested()) return false;
  // poll() skips a negative descriptor, so a look without blocking watches only the client.
  pollfd p[2] = {{client_, POLLIN, 0}, {block ? stop_descriptor() : -1, POLLIN, 0}};
  int r = ::poll(p, 2, block ? -1 : 0);
  if (r < 0 && errno == EINTR) return !(block && stop_requested());
  if (r <= 0) return r == 0;
  // Nothing from the client, so the stop descriptor woke the poll.
  if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return !stop_requested();
  char buf[4096];
  ssize_t n = ::recv(client_, buf, sizeof buf, 0);
  // 0 is the peer's orderly close and is treated like an error.
  if (n <= 0) {
    drop_client();
    return false;
  }
  // One read can hold several packets, so they are queued in order of arrival.
  for (auto& in : decoder_.feed({buf, static_cast<std::size_t>(n)})) pending_.push_back(std::move(in));
  return true;
}

// Takes the interrupts out of the queue and leaves other packets in place for the next stopped().
// Several Ctrl-C presses seen in one call count as one request.
bool GdbStub::interrupt_requested() {
  if (client_ < 0) return false;
  read_some(false);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->kind == RspInput::Kind::kInterrupt) {
      interrupt_ = true;
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  bool asked = interrupt_;
  interrupt_ = false;
  return asked;
}

Resume GdbStub::stopped(const StopReason& why) {
  // Kept even without a debugger, so that one connecting later can ask for it with '?'.
  last_stop_ = why;
  if (client_ < 0) return Resume::kContinue;
  // A debugger that let the target go on waits for this; one that has just
  // connected asks with '?' instead.
  if (running_) send_packet(stop_reply());
  running_ = false;
  while (client_ >= 0) {
    while (pending_.empty()) {
      // The debugger went away or a stop was requested; either way the target is not held any
      // longer.
      if (!read_some(true)) return Resume::kContinue;
    }
    // Moved out before the queue entry is erased, as the payload is still read after the answer
    // has been sent.
    RspInput in = std::move(pending_.front());
    pending_.erase(pending_.begin());
    switch (in.kind) {
      case RspInput::Kind::kAck:
      case RspInput::Kind::kNack:  // the last reply is not kept; gdb asks again
      case RspInput::Kind::kInterrupt:
        continue;
      case RspInput::Kind::kBadChecksum:
        // Asks the debugger to send the damaged packet again.
        if (!no_ack_) send_raw("-");
        continue;
      case RspInput::Kind::kPacket:
        break;
    }
    // The acknowledgement must go out before the reply to the same packet.
    if (!no_ack_) send_raw("+");
    Answer a = answer(in.payload);
    if (a.resume) {
      // Continue and step have no reply here: the stop reply sent by the next stopped() is their
      // answer. Detach and vKill get their "OK" now, before the connection is dropped.
      if (!a.reply.empty()) send_packet(a.reply);
      if (*a.resume == Resume::kDetach || *a.resume == Resume::kKill) drop_client();
      running_ = true;
      return *a.resume;
    }
    // An empty reply is sent too, since in this protocol an empty packet means "not supported".
    send_packet(a.reply);
    // Only now, so that this request itself was still acknowledged with "+".
    if (in.payload == "QStartNoAckMode") no_ack_ = true;
  }
  return Resume::kContinue;
}

void GdbStub::exited(int code) {
  if (client_ < 0) return;
  // Only the low eight bits fit the two digits: an exit code of -1 is sent as "Wff".
  send_packet("W" + signal_hex(code & 0xFF));
  drop_client();
}

// Signal 5 with detail "swbreak:;" gives "T05swbreak:;thread:1;". The detail has to end in its own
// semicolon.
std::string GdbStub::stop_reply() const {
  return "T" + signal_hex(last_stop_.signal) + last_stop_.detail + "thread:1;";
}

// An answer with resume set ends the loop in stopped(); without it the target stays halted and the
// reply goes out. "E01" marks a request that is malformed or cannot be met, and an empty reply one
// that is not supported.
GdbStub::Answer GdbStub::answer(std::string_view p) {
  if (p.empty()) return {"", std::nullopt};
  // With no target set, register reads give zeros, while writes and memory requests are refused.
  auto regs = [&] { return target_ ? target_->registers() : std::array<std::uint32_t, kRegisterCount>{}; };
  switch (p[0]) {
    case '?':
      return {stop_reply(), std::nullopt};
    case 'g': {
      std::string out;
      for (auto r : regs()) out += hex_le32(r);
      return {out, std::nullopt};
    }
    case 'G': {
      // Eight hex digits for each of 17 registers after the letter: 137 characters exactly.
      if (!target_ || p.size() != 1 + 8 * kRegisterCount) return {"E01", std::nullopt};
      std::array<std::uint32_t, kRegisterCount> v{};
      for (int i = 0; i < kRegisterCount; ++i) {
        auto r = parse_le32(p.substr(1 + 8 * static_cast<std::size_t>(i), 8));
        if (!r) return {"E01", std::nullopt};
        v[static_cast<std::size_t>(i)] = *r;
      }
      // Written only after all values have parsed, so a bad digit leaves every register as it was.
      for (int i = 0; i < kRegisterCount; ++i) target_->set_register(i, v[static_cast<std::size_t>(i)]);
      return {"OK", std::nullopt};
    }
    case 'p': {
      // The number is hex: the cpsr, gdb's 25, is asked for as "p19" and read from index 16 of the
      // array.
      auto n = parse_hex_number(p.substr(1));
      if (!n) return {"E01", std::nullopt};
      if (*n < 16) return {hex_le32(regs()[*n]), std::nullopt};
      if (*n == kGdbCpsrNumber) return {hex_le32(regs()[kCpsrIndex]), std::nullopt};
      return {"E01", std::nullopt};
    }
    case 'P': {
      auto eq = p.find('=');
      if (eq == std::string_view::npos || !target_) return {"E01", std::nullopt};
      auto n = parse_hex_number(p.substr(1, eq - 1));
      auto v = parse_le32(p.substr(eq + 1));
      // Numbers 16 to 24 name no register in this set, and letting them through would address the
      // array wrongly.
      if (!n || !v || (*n >= 16 && *n != kGdbCpsrNumber)) return {"E01", std::nullopt};
      target_->set_register(*n < 16 ? static_cast<int>(*n) : kCpsrIndex, *v);
      return {"OK", std::nullopt};
    }
    case 'm': {
      std::uint32_t addr, len;
      if (!target_ || !parse_addr_len(p.substr(1), addr, len)) return {"E01", std::nullopt};
      // Each byte becomes two hex digits, so 0x2000 bytes fill a packet of 0x4000. A longer
      // request gets a short reply, and gdb asks for the rest.
      len = std::min(len, kPacketSize / 2);
      auto bytes = target_->read_memory(addr, len);
      if (!bytes) return {"E14", std::nullopt};  // EFAULT
      return {to_hex(*bytes), std::nullopt};
    }
    case 'M':
    case 'X': {
      auto colon = p.find(':');
      std::uint32_t addr, len;
      if (!target_ || colon == std::string_view::npos || !parse_addr_len(p.substr(1, colon - 1), addr, len))
        return {"E01", std::nullopt};
      std::string bytes;
      if (p[0] == 'M') {
        auto b = from_hex(p.substr(colon + 1));
        if (!b) return {"E01", std::nullopt};
        bytes = std::move(*b);
      } else {
        bytes = std::string(p.substr(colon + 1));  // escapes were undone by the decoder
      }
      // A count that disagrees with the data is refused before any memory is written.
      if (bytes.size() != len) return {"E01", std::nullopt};
      if (len == 0) return {"OK", std::nullopt};  // gdb probes X support this way
      return {target_->write_memory(addr, bytes) ? "OK" : "E14", std::nullopt};
    }
    case 'Z':
    case 'z':
      return {set_point(p, p[0] == 'Z'), std::nullopt};
    case 'b':
      if (p == "bs" || p == "bc") return reverse(p == "bs");
      return {"", std::nullopt};
    case 'c':
    case 's':
    case 'C':
    case 'S':
    case 'v':
      // The bare letters c, s, C and S and "vCont;" share one path; the other v packets are sorted
      // out below.
      if (p[0] != 'v' || p.substr(0, 6) == "vCont;") return resume_packet(p);
      if (p == "vCont?") return {"vCont;c;C;s;S", std::nullopt};
      if (p.substr(0, 6) == "vKill;") return {"OK", Resume::kKill};
      return {"", std::nullopt};  // vMustReplyEmpty and every other v packet
    case 'D':
      return {"OK", Resume::kDetach};
    case 'k':
      return {"", Resume::kKill};
    case 'H':
      return {"OK", std::nullopt};
    case 'T':
      return {"OK", std::nullopt};  // the one thread is alive
    case 'q':
    case 'Q':
      return {query(p), std::nullopt};
    default:
      return {"", std::nullopt};
  }
}

GdbStub::Answer GdbStub::reverse(bool step) {
  if (!target_) return {"E01", std::nullopt};
  // Going back, this call does not return: another copy of the run answers.
  auto r = target_->reverse(step);
  // gdb takes the text after "E." as a message for the user.
  if (auto* why = std::get_if<std::string>(&r)) return {"E." + *why, std::nullopt};
  // Remembered so that a later '?' reports this same stop.
  last_stop_ = std::get<StopReason>(r);
  return {stop_reply(), std::nullopt};
}

GdbStub::Answer GdbStub::resume_packet(std::string_view p) {
  // An address to resume at is allowed by the protocol; gdb never sends one
  // for this target, and running from elsewhere would skip the phone's
  // bookkeeping of the call in progress.
  if (p[0] == 'c' || p[0] == 'C') return {"", Resume::kContinue};
  if (p[0] == 's' || p[0] == 'S') return {"", Resume::kStep};
  // vCont;ACTION[:thread];... : the first action that names us or no thread.
  std::string_view rest = p.substr(6);
  // For "vCont;s:1;c" the first action is "s:1", so the answer is a step and "c" is never reached.
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view action = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    if (action.empty()) continue;
    if (action[0] == 's' || action[0] == 'S') return {"", Resume::kStep};
    if (action[0] == 'c' || action[0] == 'C') return {"", Resume::kContinue};
    if (action[0] == 't') continue;  // stopping a thread that is stopped
    return {"E01", std::nullopt};
  }
  // Reached when the list held no action that moves the target, such as only "t".
  return {"E01", std::nullopt};
}

// "Z2,4000a0,4" sets a write watchpoint on 4 bytes at 0x4000a0, and the same text with a small z
// removes it. For watchpoints the last field is the length.
std::string GdbStub::set_point(std::string_view p, bool on) {
  // Z<type>,<addr>,<kind>
  if (p.size() < 4 || p[2] != ',' || !target_) return "E01";
  std::string_view rest = p.substr(3);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return "E01";
  auto addr = parse_hex_number(rest.substr(0, comma));
  std::string_view kind_text = rest.substr(comma + 1);
  kind_text = kind_text.substr(0, kind_text.find(';'));  // conditions are not supported
  auto kind = parse_hex_number(kind_text);
  if (!addr || !kind) return "E01";
  switch (p[1]) {
    // Software and hardware breakpoints are the same to the target. The kind must parse but is not
    // used.
    case '0':
    case '1':
      return target_->set_breakpoint(*addr, on) ? "OK" : "E01";
    case '2':
      return target_->set_watchpoint(WatchKind::kWrite, *addr, *kind, on) ? "OK" : "E01";
    case '3':
      return target_->set_watchpoint(WatchKind::kRead, *addr, *kind, on) ? "OK" : "E01";
    case '4':
      return target_->set_watchpoint(WatchKind::kAccess, *addr, *kind, on) ? "OK" : "E01";
    // Unknown types get the empty reply, which tells gdb they are not supported, not that setting
    // one failed.
    default:
      return "";
  }
}

std::string GdbStub::query(std::string_view p) {
  // PacketSize is in hex and must agree with kPacketSize; change both together.
  if (p.substr(0, 10) == "qSupported")
    return "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;QStartNoAckMode+;swbreak+;hwbreak+;vContSupported+;"
           "ReverseStep+;ReverseContinue+";
  if (p == "QStartNoAckMode") return "OK";
  // Tells gdb it attached to something already running, so that on quitting it detaches and does
  // not kill.
  if (p == "qAttached") return "1";
  if (p == "qOffsets") {
    auto base = target_ ? target_->first_image_base() : std::nullopt;
    if (!base) return "";
    // All three sections get the same base because the image is moved as one piece.
    std::string b = hex_number(*base);
    return "Text=" + b + ";Data=" + b + ";Bss=" + b;
  }
  if (p == "qC") return "QC1";
  // The first reply lists the one thread; the "l" for the follow-up query ends the list.
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (p == "qSymbol::" || p.substr(0, 7) == "qSymbol") return "OK";
  if (p.substr(0, 17) == "qThreadExtraInfo,") return to_hex("phone CPU");
  if (p.substr(0, 6) == "qXfer:") {
    // qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH
    std::string_view rest = p.substr(6);
    auto c1 = rest.find(':');
    if (c1 == std::string_view::npos) return "E01";
    std::string_view object = rest.substr(0, c1);
    rest = rest.substr(c1 + 1);
    // Only reading is offered; other operations get the "not supported" reply.
    if (rest.substr(0, 5) != "read:") return "";
    rest = rest.substr(5);
    auto c2 = rest.find(':');
    if (c2 == std::string_view::npos) return "E01";
    return xfer(object, rest.substr(0, c2), rest.substr(c2 + 1));
  }
  return "";
}

// Serves a document piece by piece: "m" before a piece says more follows, "l" marks the last one.
// The document is made anew for each request, so the pieces fit together only if it does not
// change in between.
std::string GdbStub::xfer(std::string_view object, std::string_view annex, std::string_view range) {
  std::string doc;
  if (object == "features") {
    if (annex != "target.xml") return "E00";
    doc = std::string(kTargetXml);
  } else if (object == "libraries") {
    doc = target_ ? target_->libraries_xml() : "<library-list/>";
  } else {
    return "";
  }
  std::uint32_t off, len;
  if (!parse_addr_len(range, off, len)) return "E01";
  // Also keeps substr() below from throwing, as it does for a start beyond the end.
  if (off >= doc.size()) return "l";
  len = std::min(len, kPacketSize);
  std::string part = doc.substr(off, len);
  // For a document of 20000 bytes read in pieces of 0x4000, offset 0 gives "m" and 16384 bytes,
  // then offset 16384 gives "l" and the last 3616.
  return (off + part.size() >= doc.size() ? "l" : "m") + part;
}

}  // namespace phone::gdb
