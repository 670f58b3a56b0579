/*
 * Sends requests to other programs as heap records and collects the replies addressed to kName,
 * through a host machine that is shown the phone's messages. The receiver owns the State and the
 * machine holds it weakly, as do the queued frees, so a call that comes after the receiver is gone
 * does nothing. A request block enters both sets when it is posted, leaves undelivered when its
 * message reaches the machine, and leaves blocks when it is freed.
 */
#include "phone/apps/ipc_receiver.h"

#include <optional>
#include <set>

#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"

namespace phone {

struct IpcReceiver::State {
  std::vector<Reply> replies;
  std::set<std::uint32_t> undelivered;  // request blocks whose message is still queued
  std::set<std::uint32_t> blocks;       // request blocks not yet freed
};

namespace {

// The reply whose value is not a secret, so the log may show it.
constexpr auto kReplyEmail = static_cast<std::int32_t>(ipc::kReplyEmail);
// One byte more than our name: a text that does not end by then is another name.
constexpr auto kNameBound = static_cast<std::uint32_t>(IpcReceiver::kName.size() + 1);

// Turns a null address or a guest fault into an empty result, so a bad pointer in a record does
// not escape as an exception while a message is delivered.
std::optional<std::string> text_at(const GuestMemory& mem, std::uint32_t addr, std::uint32_t bound) {
  if (!addr) return std::nullopt;
  try {
    return mem.read_text(addr, bound);
  } catch (const GuestFault&) {
    return std::nullopt;
  }
}

// As the agent compares names: only ASCII letters fold.
bool same_name(std::string_view a, std::string_view b) {
  // Bytes above 0x7F, such as Cyrillic letters in Windows-1251, pass unchanged and so have to
  // match exactly.
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

class ReceiverMachine : public HostMachine {
 public:
  explicit ReceiverMachine(std::weak_ptr<IpcReceiver::State> state) : state_(std::move(state)) {}

  void on_message(Phone& phone, std::uint32_t, const Message& msg, std::uint32_t) override {
    if (msg.code != kMsgIpc) return;
    auto state = state_.lock();
    if (!state) return;
    free_after_delivery(phone, *state, msg.data0.addr);
    take_reply(phone, *state, msg);
  }

 private:
  // Every machine sees the message before the worker queue drains, so the
  // request is freed only after the agent has read it.
  void free_after_delivery(Phone& phone, IpcReceiver::State& state, std::uint32_t record) {
    // Nothing is erased for a message that is not one of our requests, or for one already seen, so
    // each request queues at most one free.
    if (state.undelivered.erase(record) == 0) return;
    phone.dispatcher().queue_worker_host([&phone, weak = state_, record] {
      auto s = weak.lock();
      // Erasing from blocks decides who frees: the block goes back to the heap only if it was
      // still listed here.
      if (s && s->blocks.erase(record)) phone.heap().free(record);
    });
  }

  void take_reply(Phone& phone, IpcReceiver::State& state, const Message& msg) {
    auto& mem = phone.memory();
    std::uint32_t record = msg.data0.addr;
    // A message with this code may carry any address in data0, so the whole record has to lie in
    // guest memory before it is read.
    if (!record || !mem.valid(record, sizeof(IpcRequest))) return;
    auto request = mem.read<IpcRequest>(record);
    auto to = text_at(mem, request.name_to.addr, kNameBound);
    if (!to || !same_name(*to, IpcReceiver::kName)) return;
    const auto code = static_cast<std::int32_t>(msg.submess);
    auto value = text_at(mem, request.name_from.addr, IpcReceiver::kMaxValue);
    if (!value) {
      // The fault is charged to the program whose memory holds the record, or to the phone itself
      // when no program is found there.
      Program* from = phone.programs().at(record);
      phone.fault_at("reply " + std::to_string(code) + " to " + std::string(IpcReceiver::kName) +
                         " has no readable value text",
                     0, from ? from->id : kPhoneOwner);
      return;
    }
    state.replies.push_back({phone.now(), code, *value});
    phone.log().add("ipc", "reply " + std::to_string(code) + " received: " +
                               (code == kReplyEmail ? "\"" + cp1251_to_utf8(*value) + "\""
                                                    : std::to_string(value->size()) + " bytes"));
  }

  std::weak_ptr<IpcReceiver::State> state_;
};

}  // namespace

IpcReceiver::IpcReceiver(Phone& phone) : phone_(phone), state_(std::make_shared<State>()) {
  machine_id_ = phone_.machines().add_host_machine(std::make_shared<ReceiverMachine>(state_), 0, std::string(kName),
                                                   false);
}

IpcReceiver::~IpcReceiver() {
  phone_.machines().close(machine_id_);
  // Covers requests that were not delivered and those whose queued free has not run yet. Such a
  // free later finds its weak pointer expired and leaves the block alone.
  for (std::uint32_t block : state_->blocks) phone_.heap().free(block);
}

const std::vector<IpcReceiver::Reply>& IpcReceiver::replies() const { return state_->replies; }
void IpcReceiver::clear_replies() { state_->replies.clear(); }
std::size_t IpcReceiver::pending_requests() const { return state_->undelivered.size(); }

std::uint32_t IpcReceiver::send_request(std::int32_t command, std::string_view receiver, std::string_view sender) {
  // The record comes first, then both names, each with a terminating zero. With a record of S
  // bytes, a receiver of 5 and a sender of 3, the names start at S and S + 6, and the block takes
  // S + 10 bytes.
  const auto to_offset = static_cast<std::uint32_t>(sizeof(IpcRequest));
  const auto from_offset = to_offset + static_cast<std::uint32_t>(receiver.size() + 1);
  const auto size = from_offset + static_cast<std::uint32_t>(sender.size() + 1);
  std::uint32_t block = phone_.heap().alloc(size, kPhoneOwner);
  if (!block) {
    phone_.log().add("ipc", "request " + std::to_string(command) + " not sent: no memory for its record");
    return 0;
  }
  auto& mem = phone_.memory();
  // The fill supplies the terminating zeros, since put copies only the characters.
  mem.fill(block, 0, size);
  auto put = [&](std::uint32_t at, std::string_view text) {
    mem.write_bytes(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  put(block + to_offset, receiver);
  put(block + from_offset, sender);
  IpcRequest request{};
  request.name_to = block + to_offset;
  request.name_from = block + from_offset;
  mem.write(block, request);
  // Both sets list the block before the message is posted, so the machine knows it however soon
  // delivery comes.
  state_->blocks.insert(block);
  state_->undelivered.insert(block);
  phone_.post_message(static_cast<std::int16_t>(kMsgIpc), static_cast<std::uint32_t>(command), block);
  phone_.log().add("ipc", "request " + std::to_string(command) + " sent to \"" + cp1251_to_utf8(receiver) + "\"");
  return block;
}

}  // namespace phone
