// socket: one HTTP/1.0 request to the service, driven by a state machine.
//
// Sockets report through message 1008 (kMsgSocketEvent) to the UI task,
// which offers every message to every state machine: data0 is the event,
// data1 the socket. So the program is a state machine whose message handler
// moves the request along:
//
//   create:  make the socket, start the connection    -> kConnecting
//   141:     connected: send the request              -> kWaiting
//   140:     data: take it, log the status line
//   142:     the server has closed: log the total
//   143:     the phone has ended the socket: close it and end the machine,
//            whose close handler queues the release of the image.
//
// The phone routes only the build's server address, port 80, to the service
// the runner talks to; every other destination is refused.
#include <cstdint>

#include "platform/image_release.h"
#include "platform/svc.h"

#ifndef QM_SERVER_ADDRESS
#define QM_SERVER_ADDRESS "192.0.2.10"  // the kit's default
#endif
#ifndef QM_SERVICE_DOMAIN
#define QM_SERVICE_DOMAIN "quillmora.example"
#endif

namespace {

enum Step { kIdle, kConnecting, kWaiting, kDone };

constexpr unsigned parse_ipv4(const char* s) {
  unsigned ip = 0, part = 0;
  for (;; ++s) {
    if (*s == '.' || *s == 0) {
      ip = ip << 8 | part;
      part = 0;
      if (*s == 0) return ip;
    } else {
      part = part * 10 + static_cast<unsigned>(*s - '0');
    }
  }
}
constexpr unsigned kServer = parse_ipv4(QM_SERVER_ADDRESS);
constexpr unsigned kPort = 80;

}  // namespace

extern "C" {

// C linkage: the tests and a debugger find these by name.
constinit int step = kIdle;
constinit int sock = -1;
constinit int received = 0;
constinit int status_logged = 0;
constinit char line[80] = {};

constinit const char request[] = "GET /feed.php HTTP/1.0\r\nHost: " QM_SERVICE_DOMAIN "\r\n\r\n";

unsigned short machine_name_body[16];
constinit const int machine_states[1] = {0};

__attribute__((naked)) void SocketKiller() { asm volatile("b image_release"); }

static void end_machine(CsmHead* head) {
  step = kDone;
  head->state = -3;  // the phone closes the machine once the handler returns
}

static void on_create(CsmHead* head) {
  if (!NetworkAvailable()) {
    PhoneLog("no data connection");
    return end_machine(head);
  }
  sock = SocketCreate(1, 1, 0);
  SockAddr addr = {};
  addr.family = 1;
  addr.port = static_cast<std::uint16_t>(HostToNet16(kPort));
  addr.ip = HostToNet32(kServer);
  if (sock < 0 || SocketConnect(sock, &addr, sizeof addr) != 0) {
    PhoneLog("cannot connect to %s:%i", QM_SERVER_ADDRESS, static_cast<int>(kPort));
    if (sock >= 0) SocketClose(sock);
    sock = -1;
    return end_machine(head);
  }
  step = kConnecting;
}

// Takes what has arrived; the first line of the answer is its status.
static void take_data() {
  char chunk[128];
  int n;
  while ((n = SocketReceive(sock, chunk, sizeof chunk, 0)) > 0) {
    for (int i = 0; i < n && !status_logged; ++i) {
      int len = TextLength(line);
      if (chunk[i] == '\r' || chunk[i] == '\n' || len == static_cast<int>(sizeof line) - 1) {
        PhoneLog("answer: %s", line);
        status_logged = 1;
      } else {
        line[len] = chunk[i];
        line[len + 1] = 0;
      }
    }
    received += n;
  }
}

static int on_message(CsmHead* head, Message* msg) {
  if (msg->code != kMsgSocketEvent || step == kDone) return 1;
  if (reinterpret_cast<std::uintptr_t>(msg->data1) != static_cast<std::uintptr_t>(sock)) return 1;
  switch (reinterpret_cast<std::uintptr_t>(msg->data0)) {
    case kSockConnected:
      PhoneLog("connected");
      SocketSend(sock, request, sizeof request - 1, 0);
      step = kWaiting;
      break;
    case kSockDataArrived:
      take_data();
      break;
    case kSockRemoteClosed:
      take_data();
      PhoneLog("the server closed the connection after %i bytes", received);
      break;
    case kSockPlatformClosed:
      SocketClose(sock);
      sock = -1;
      end_machine(head);
      break;
  }
  return 1;
}

static void on_close(CsmHead*) {
  if (sock >= 0) SocketClose(sock);
  RunInWorker(SocketKiller);
}

constinit const CsmDesc machine = {
    on_message, on_create, on_close, sizeof(CsmHead) + 4, 1, machine_states,
    {machine_name_body, kWideMarker1, kWideMarker2, 0, 15, 0},
};

int main() {
  FormatWide(const_cast<WideHeader*>(&machine.name), "%t", "socket example");
  if (CreateStateMachine(&machine, nullptr, 0) <= 0) RunInWorker(SocketKiller);
  return 0;
}

}  // extern "C"
