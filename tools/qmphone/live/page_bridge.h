// The page's side of the bridge, in the supervisor's process: it passes
// the page's commands from the queue to whichever process runs the phone
// now, and puts what comes back (answers, lines, frames, states) where the
// handlers read it. See phone_bridge.h for the other side.
//
// While a rewind is under way the phone's process that took it is ending
// and the one that goes on is not there yet: a command then is answered
// at once (409, saying where the phone is going), never lost or left to
// time out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/qmphone/live/command_queue.h"
#include "tools/qmphone/live/shared_view.h"

namespace qmphone::live {

class PageBridge {
 public:
  // `send` gives a message to the phone's process; false once it has gone.
  PageBridge(CommandQueue& queue, SharedView& view, std::function<bool(const std::string&)> send);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // A message from the phone's process. `ready` is called at its first
  // kReady: the phone is set up.
  void on_message(const std::string& message);
  void on_ready(std::function<void()> ready) { ready_ = std::move(ready); }

  // Starts and stops passing commands on; stop() answers those still
  // waiting: the phone has stopped.
  void start();
  void stop();

 private:
  void forward();
  void reply(std::uint64_t id, Reply r);

  CommandQueue& queue_;
  SharedView& view_;
  std::function<bool(const std::string&)> send_;
  std::function<void()> ready_;
  bool told_ready_ = false;

  std::mutex mutex_;
  std::map<std::uint64_t, std::promise<Reply>> waiting_;
  std::uint64_t next_id_ = 1;
  std::optional<std::uint64_t> rewind_;  // the rewind under way
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qmphone::live
