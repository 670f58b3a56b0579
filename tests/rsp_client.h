// A gdb client of its own for the tests: the remote protocol's bytes as a
// debugger sends them, on a loopback connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "phone/firmware/program_table/elf_image.h"
#include "phone/gdb/rsp_codec.h"

namespace qmtest {

// Where `symbol` stands in an image file, before loading; 0 when absent.
inline std::uint32_t image_symbol(const std::filesystem::path& elf_file, const std::string& symbol) {
  std::ifstream in(elf_file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = phone::parse_elf_image(std::move(bytes));
  if (!parsed.image) return 0;
  for (const auto& sym : parsed.image->symbols)
    if (sym.name == symbol) return sym.value;
  return 0;
}

// A client of its own: the protocol's bytes as a debugger sends them, and
// a debugger that goes away with a breakpoint still set.
class RawClient {
 public:
  explicit RawClient(const std::string& port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~RawClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send_bytes(const std::string& bytes) {
    if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // The next reply's payload; acknowledgements are skipped.
  std::string reply() {
    while (true) {
      while (!pending_.empty()) {
        phone::gdb::RspInput in = std::move(pending_.front());
        pending_.erase(pending_.begin());
        if (in.kind == phone::gdb::RspInput::Kind::kPacket) return in.payload;
      }
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || poll(&p, 1, 60'000) <= 0) return "(no reply)";
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "(closed)";
      pending_ = decoder_.feed({buf, static_cast<std::size_t>(n)});
    }
  }
  std::string ask(const std::string& payload) {
    send_bytes(phone::gdb::rsp_frame(payload));
    return reply();
  }
  // Lets the target go on as gdb does: past stops that only say the list
  // of images changed.
  std::string resume(const std::string& payload) {
    std::string r = ask(payload);
    while (r.find("library:") != std::string::npos) r = ask(payload);
    return r;
  }

 private:
  int fd_ = -1;
  phone::gdb::RspDecoder decoder_;
  std::vector<phone::gdb::RspInput> pending_;
};

}  // namespace qmtest
