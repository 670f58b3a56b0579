// The request cycle: data connection, socket, request, answer.
//
// One timer record, reconnect, drives every retry. While a cycle runs it is
// the cycle's watchdog (callback cycle_timeout, which starts the cycle again
// at once); after a failure it is the retry (callback do_start_connection);
// a complete answer stops it. So at
// any moment at most one of reconnect and refresh is pending, and no fault
// can leave the agent without a next cycle.
#include "programs/qmagent/session/cycle.h"

#include "platform/svc.h"
#include "platform/ticks.h"
#include "programs/qmagent/session/request.h"
#include "programs/qmagent/session/server_address.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

constexpr int kFullBuffer = sizeof buf - 1;

int reconnect_ticks() { return ticks::from_whole_seconds(reconnect_seconds()); }

}  // namespace

extern "C" {

void retry_later() {
  if (MESSAGE_ON_ERROR == 1) ShowMessage(1, "Отсутствует подключение!");
  TimerStart(&reconnect, reconnect_ticks(), do_start_connection);
}

void drop_socket(int handle) {
  SocketShutdown(handle, 2);
  SocketClose(handle);
}

void abandon_socket() {
  int handle = sock;
  sock = -1;
  connect_state = 0;
  if (handle >= 0) RunInWorker(reinterpret_cast<Callback>(drop_socket), static_cast<unsigned>(handle));
}

void cycle_failed() {
  abandon_socket();
  retry_later();
}

// The connection time-out: a cycle still without its answer is abandoned
// and starts again at once, so a stalled server costs one time-out, not two.
void cycle_timeout() {
  abandon_socket();
  do_start_connection();
}

// The counter records, made again when the daemon's start could not have them.
bool have_records() {
  if (!feed_info && (feed_info = static_cast<FeedRecord*>(MemAlloc(sizeof(FeedRecord))))) MemZero(feed_info, sizeof(FeedRecord));
  if (!old_feed && (old_feed = static_cast<FeedRecord*>(MemAlloc(sizeof(FeedRecord))))) MemZero(old_feed, sizeof(FeedRecord));
  return feed_info && old_feed;
}

void do_start_connection() {
  // The cycle now starting arms the next poll itself when its answer comes.
  TimerStop(&refresh);
  if (!have_records()) {
    // Memory is short: try again after the connection time-out.
    TimerStart(&reconnect, reconnect_ticks(), do_start_connection);
    return;
  }
  if (!NetworkAvailable()) {
    retry_later();
    return;
  }
  TimerStart(&reconnect, reconnect_ticks(), cycle_timeout);
  RunInWorker(create_connect);
}

void create_connect() {
  // A cycle still in progress is replaced: its socket is closed, not left open.
  if (connect_state != 0 && sock >= 0) drop_socket(sock);
  connect_state = 0;
  pbuf = 0;
  buf[0] = 0;
  sock = SocketCreate(1, 1, 0);
  if (sock == -1) {
    retry_later();
    return;
  }
  SockAddr addr;
  addr.family = 1;
  addr.port = static_cast<std::uint16_t>(HostToNet16(kServerPort));
  addr.ip = HostToNet32(kServerAddress);
  for (auto& b : addr.reserved) b = 0;
  if (SocketConnect(sock, &addr, sizeof addr) == -1) {
    SocketClose(sock);
    sock = -1;
    retry_later();
    return;
  }
  connect_state = 1;
  NetworkHint();
}

void send_req() {
  // A request that would not fit is not sent; the watchdog then retries.
  int length = format_request(mode);
  if (length > 0) SocketSend(sock, req_buf, length, 0);
  connect_state = 2;
}

void get_answer() {
  if (pbuf >= kFullBuffer) {
    end_socket();
    return;
  }
  int n = SocketReceive(sock, buf + pbuf, kFullBuffer - pbuf, 0);
  if (n < 0) {
    end_socket();
    sock = -1;
    connect_state = 0;
    retry_later();
    return;
  }
  pbuf += n;
  // The answer ends here, so no tail of an earlier, longer one is read.
  buf[pbuf] = 0;
  if (pbuf >= kFullBuffer) {
    // A full buffer is an answer: its first bytes are parsed as one that
    // the server had ended, and the socket goes.
    end_socket();
    SendMessage(UiTask, kMsgSocketEvent, 0, reinterpret_cast<void*>(kSockRemoteClosed),
                reinterpret_cast<void*>(sock));
  }
}

void end_socket() {
  if (sock < 0) return;
  SocketShutdown(sock, 2);
  SocketClose(sock);
}

}  // extern "C"
