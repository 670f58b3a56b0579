/*
 * A worker thread takes the page's commands from the queue, gives each a number, parks its promise
 * under that number and sends the encoded command to the phone's process. Answers come back
 * through on_message(), which hands them to reply() to find the promise by number; the other known
 * messages go to the shared view or the ready callback. mutex_ guards what these paths share: the
 * parked promises, the numbering and the mark of a rewind under way.
 */
#include "tools/qmphone/live/page_bridge.h"

#include "tools/qmphone/live/bridge_wire.h"

namespace qmphone::live {

namespace {

// The longest wait asked of the queue at a time, so that forward() looks at stopping_ again even
// when no command comes.
constexpr auto kLook = std::chrono::milliseconds(100);

const char* kStopped = R"({"error":"the phone has stopped"})";

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

PageBridge::PageBridge(CommandQueue& queue, SharedView& view, std::function<bool(const std::string&)> send)
    : queue_(queue), view_(view), send_(std::move(send)) {}

PageBridge::~PageBridge() { stop(); }

void PageBridge::start() { thread_ = std::thread([this] { forward(); }); }

// The worker is joined before waiting_ is emptied, so it can park nothing more afterwards. A
// second call, as from the destructor, finds no thread to join and no promise left.
void PageBridge::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::map<std::uint64_t, std::promise<Reply>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(waiting_);
  }
  for (auto& [id, p] : left) p.set_value({503, kStopped});
}

void PageBridge::forward() {
  while (!stopping_) {
    queue_.wait_until(std::chrono::steady_clock::now() + kLook);
    for (auto& c : queue_.take()) {
      std::uint64_t id = 0;
      {
        std::lock_guard lock(mutex_);
        // The mark is set under this same lock, so even a command taken in one batch with the
        // rewind, but after it, is refused here. It gets no number and is not sent.
        if (rewind_) {
          const auto to = view_.rewinding();
          c.reply.set_value(
              {409, error_body("the phone is going back" + (to ? " to " + to->to : std::string()) + ": ask again once it is there")});
          continue;
        }
        id = next_id_++;
        const auto* clock = std::get_if<DoClock>(&c.what);
        if (clock && clock->verb == ClockVerb::kRewind) rewind_ = id;
        // Parked before it is sent: an answer that came back first would find no promise and be
        // dropped.
        waiting_.emplace(id, std::move(c.reply));
      }
      // Going through reply() also clears the rewind mark when the command that could not be sent
      // was the rewind.
      if (!send_(wire::encode_command(id, c.what))) reply(id, {503, kStopped});
    }
  }
}

void PageBridge::reply(std::uint64_t id, Reply r) {
  std::optional<std::promise<Reply>> p;
  bool rewound = false;
  {
    std::lock_guard lock(mutex_);
    auto at = waiting_.find(id);
    // Whoever erases the entry owns the promise, so a late or repeated answer ends here and none
    // is set twice.
    if (at == waiting_.end()) return;
    p = std::move(at->second);
    waiting_.erase(at);
    rewound = rewind_ == id;
    if (rewound) rewind_.reset();
  }
  // The phone stands where it went (or stayed, refused): the state says so.
  if (rewound) view_.set_rewinding(std::nullopt);
  // Set last and outside the lock: whoever wakes on the answer no longer finds this rewind in the
  // view.
  p->set_value(std::move(r));
}

void PageBridge::on_message(const std::string& message) {
  wire::Reader r(message);
  switch (r.kind()) {
    case wire::kReady:
      // The callback must be registered before the first kReady; told_ready_ is set even when
      // there is none, so a later one is not called.
      if (!told_ready_ && ready_) ready_();
      told_ready_ = true;
      return;
    case wire::kLine: {
      // Fields are read in the order PhoneBridge writes them, and the view changes only if ok()
      // still holds after the last one.
      auto kind = r.bytes(), timeline = r.bytes(), json = r.bytes();
      if (r.ok()) view_.add_line(std::move(kind), std::move(timeline), std::move(json));
      return;
    }
    case wire::kLogLine: {
      auto json = r.bytes();
      if (r.ok()) view_.add_log_line(std::move(json));
      return;
    }
    case wire::kFrame: {
      auto png = r.bytes();
      if (r.ok()) view_.set_frame(as_bytes(png));
      return;
    }
    case wire::kState: {
      auto json = r.bytes();
      if (r.ok()) view_.set_state(std::move(json));
      return;
    }
    case wire::kSettings: {
      auto json = r.bytes();
      if (r.ok()) view_.set_settings(std::move(json));
      return;
    }
    case wire::kScriptLine: {
      auto line = r.bytes();
      if (r.ok()) view_.add_script_line(line);
      return;
    }
    case wire::kNow: {
      const auto tick = r.number();
      if (r.ok()) view_.set_now(tick);
      return;
    }
    case wire::kSound: {
      auto name = r.bytes(), wav = r.bytes();
      if (r.ok()) view_.add_sound({std::move(name), as_bytes(wav)});
      return;
    }
    case wire::kCut: {
      const auto lines = r.number(), script = r.number();
      if (r.ok()) view_.cut(lines, script);
      return;
    }
    case wire::kGoingBack: {
      auto to = r.bytes(), at = r.bytes();
      if (!r.ok()) return;
      // Only for the rewind still under way: the new phone may have answered it already.
      std::lock_guard lock(mutex_);
      if (rewind_) view_.set_rewinding(to.empty() ? std::nullopt : std::optional<Rewinding>(Rewinding{to, at}));
      return;
    }
    case wire::kReply: {
      const auto id = r.number(), status = r.number();
      auto body = r.bytes(), data = r.bytes();
      if (r.ok()) reply(id, {static_cast<int>(status), std::move(body), as_bytes(data)});
      return;
    }
    default: return;
  }
}

}  // namespace qmphone::live
