// A loopback server stepped in the phone's thread (its local peer):
// it takes each connection's request head, answers with the bytes planned
// for it, one planned read per step, and closes. Requests to a path with
// no plan get the standing answer for that path.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "phone/firmware/local_peer.h"

namespace phone {
class Phone;
}

namespace fuzz {

class AnswerServer : public phone::LocalPeer {
 public:
  explicit AnswerServer(phone::Phone& phone);
  ~AnswerServer() override;
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection is answered with these reads, whatever it asks.
  void plan_next(std::vector<std::string> reads) { planned_.push_back(std::move(reads)); }
  // What a request whose line starts "GET <prefix>" gets when nothing is planned.
  void set_standing(std::string path_prefix, std::string answer) { standing_[std::move(path_prefix)] = std::move(answer); }
  // Request heads received so far.
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  struct Conn {
    int fd;
    std::string head;
    std::vector<std::string> reads;
    std::size_t next = 0;
    std::size_t sent = 0;  // of reads[next]
    bool answering = false;
  };
  void append_pollfds(std::vector<pollfd>& out) const override;
  bool pump(std::span<const pollfd> polled) override;
  bool settled() const override;
  bool idle() const override { return conns_.empty(); }
  void start_answer(Conn& c);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Conn> conns_;
  std::deque<std::vector<std::string>> planned_;
  std::map<std::string, std::string> standing_;
  std::vector<std::string> requests_;
};

}  // namespace fuzz
