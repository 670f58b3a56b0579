/*
 * Listens to the phone's messages and logs a line about each answer the agent's socket has
 * finished receiving. It works in two stages: the status, size and feed marker are copied out of
 * guest memory while the closing message is being delivered, and the counters are read later, from
 * a job on the worker's queue, when the agent has parsed them. Exceptions from guest reads are
 * caught in both stages.
 */
#include "tools/qmphone/answer_watch.h"

#include <array>
#include <cstdio>
#include <exception>
#include <vector>

#include "phone/phone.h"
#include "platform/answer_format.h"
#include "platform/phone_constants.h"

namespace qmphone {

namespace {

constexpr std::uint32_t kAnswerBuffer = answer_format::kBufferSize;
constexpr std::string_view kFeedMarker = QM_FEED_MARKER;

struct Answer {
  int mode = 0;
  std::optional<int> status;
  std::size_t size = 0;
  bool feed_marker = false;
  bool buffer_full = false;
};

// Gives the value stored in the global, which for a pointer such as feed_info is a guest address.
// A failed read comes out as an exception, which watch_answers catches.
std::optional<std::uint32_t> global_u32(phone::Phone& phone, phone::Program& p, const char* name) {
  auto at = p.address_of(name);
  if (!at) return std::nullopt;
  return phone.memory().read<std::uint32_t>(*at);
}

// The answer as the agent holds it just before it parses it.
std::optional<Answer> read_answer(phone::Phone& phone, phone::Program& agent, std::uint32_t handle) {
  auto sock = global_u32(phone, agent, "sock");
  auto mode = global_u32(phone, agent, "mode");
  auto pbuf = global_u32(phone, agent, "pbuf");
  auto buf = agent.address_of("buf");
  // A message for another socket than the agent's current one says nothing about this buffer. For
  // buf the address itself is needed, not a value read from it.
  if (!sock || !mode || !pbuf || !buf || *sock != handle) return std::nullopt;
  Answer a;
  a.mode = static_cast<int>(*mode);
  // The clamp keeps the read inside the buffer whatever pbuf holds; a count at or above the limit
  // is reported as a full buffer.
  a.size = std::min<std::uint32_t>(*pbuf, kAnswerBuffer - 1);
  a.buffer_full = a.size == kAnswerBuffer - 1;
  std::vector<std::uint8_t> bytes(a.size);
  phone.memory().read_bytes(*buf, bytes);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  a.status = answer_status(text);
  // The agent searches its text up to the first NUL, as a C string.
  a.feed_marker = text.substr(0, text.find('\0')).find(kFeedMarker) != std::string_view::npos;
  return a;
}

std::string describe(const Answer& a) {
  std::string s = (a.status ? std::to_string(*a.status) : std::string("no status line")) + ", " + answer_size(a.size);
  if (a.buffer_full) s += " (the buffer is full)";
  return s;
}

std::string counters_text(phone::Phone& phone, phone::Program& agent) {
  auto record = global_u32(phone, agent, "feed_info");
  if (!record || *record == 0) return "no counter record";
  std::string s;
  for (int slot = 0; slot < answer_format::kCounterCount; ++slot) {
    // The slots are consecutive 32-bit signed numbers, so slot 2 is read at record + 8.
    const auto v = phone.memory().read<std::int32_t>(*record + static_cast<std::uint32_t>(4 * slot));
    s += (slot ? ", " : "") + std::string(answer_format::counter_in_slot(slot).name) + " " + std::to_string(v);
  }
  return s;
}

}  // namespace

std::optional<int> answer_status(std::string_view answer) {
  // "HTTP/1.0 200 OK"
  if (answer.substr(0, 5) != "HTTP/") return std::nullopt;
  const auto space = answer.find(' ');
  // In "HTTP/1.0 200 OK" the space is at 8 and the digits at 9 to 11, so at least 12 bytes are
  // needed before the loop may index them.
  if (space == std::string_view::npos || space > 12 || answer.size() < space + 4) return std::nullopt;
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return std::nullopt;
    code = code * 10 + (answer[i] - '0');
  }
  // The code may end the text, but a longer number such as "2000" is refused.
  if (answer.size() > space + 4 && answer[space + 4] != ' ' && answer[space + 4] != '\r' && answer[space + 4] != '\n')
    return std::nullopt;
  return code;
}

std::string answer_size(std::size_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  return text;
}

void watch_answers(phone::Phone& phone) {
  phone.dispatcher().add_message_hook([&phone](const Message& m, std::uint32_t) {
    // The agent parses when its socket's peer has ended the answer.
    if (m.code != kMsgSocketEvent || m.data0.addr != static_cast<std::uint32_t>(kSockRemoteClosed)) return;
    auto* agent = phone.programs().find("qmagent");
    if (!agent || !agent->live) return;
    std::optional<Answer> answer;
    try {
      answer = read_answer(phone, *agent, m.data1.addr);
    } catch (const std::exception&) {
      return;  // an agent whose globals cannot be read has nothing to show
    }
    if (!answer) return;
    if (answer->mode != answer_format::kModeFeed) {
      phone.log().add("answer", describe(*answer) + ": the login");
      return;
    }
    // Parsing runs while the message is delivered; the worker's queue runs
    // after that, before the next message.
    const int id = agent->id;
    // The job holds the id and a copy of the answer, not the agent pointer, because the program
    // may have ended before the job runs; it is looked up again there.
    phone.dispatcher().queue_worker_host([&phone, id, a = *answer] {
      auto* p = phone.programs().by_id(id);
      if (!p || !p->live) return;
      std::string text = describe(a) + ": ";
      try {
        // Without the marker the record still holds earlier values, which must not be shown as
        // this answer's.
        text += a.feed_marker ? counters_text(phone, *p) : "no counters in it, they stay as they were";
      } catch (const std::exception&) {
        text += "the counters cannot be read";
      }
      phone.log().add("answer", text);
    });
  });
}

}  // namespace qmphone
