/*
 * Hands commands from the server's threads to the loop, with one future for each reply. push()
 * queues and wakes the loop, wait_until() and take() drain in order of arrival, and close()
 * refuses what is left and all that comes later.
 */
#include "tools/qmphone/live/command_queue.h"

#include <nlohmann/json.hpp>

namespace qmphone::live {

std::string error_body(const std::string& why) {
  return nlohmann::json{{"error", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::future<Reply> CommandQueue::push(CommandWhat what) {
  Command c{std::move(what), {}, 0, {}};
  // Taken before the command is moved into the queue, where another thread may take it at once.
  auto future = c.reply.get_future();
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      c.reply.set_value({503, R"({"error":"the phone has stopped"})"});
      return future;
    }
    commands_.push_back(std::move(c));
  }
  ready_.notify_one();
  return future;
}

std::vector<Command> CommandQueue::take() {
  std::lock_guard lock(mutex_);
  std::vector<Command> out;
  out.reserve(commands_.size());
  for (auto& c : commands_) out.push_back(std::move(c));
  commands_.clear();
  return out;
}

bool CommandQueue::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Closing ends the wait early but gives false, as the queue is then empty.
  return ready_.wait_until(lock, deadline, [&] { return !commands_.empty() || closed_; }) && !commands_.empty();
}

void CommandQueue::close() {
  std::deque<Command> left;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    left.swap(commands_);
  }
  for (auto& c : left) c.reply.set_value({503, R"({"error":"the phone has stopped"})"});
  ready_.notify_all();
}

}  // namespace qmphone::live
