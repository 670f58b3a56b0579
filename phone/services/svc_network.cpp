// Network services: the data connection and the sockets, over the phone's DataConnection.
#include "phone/devices/data_connection/data_connection.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

// Passes the programs' network calls to the phone's data connection. Connect, send and receive
// first check the guest memory they use and report a fault with -1 if it is not valid; the other
// socket calls go straight through. Programs prepare ports and addresses with the two
// byte-swapping calls, and SocketConnect hands those values on unchanged.
std::int32_t NetworkAvailable(Phone& phone) { return phone.data_connection().available() ? 1 : 0; }

// A hint to the firmware's connection manager; nothing here depends on it.
std::int32_t NetworkHint(Phone&) { return 0; }

std::int32_t SocketCreate(Phone& phone, std::int32_t family, std::int32_t type, std::int32_t protocol) {
  return phone.data_connection().create(family, type, protocol);
}

std::int32_t SocketConnect(Phone& phone, std::int32_t sock, gptr<const SockAddr> addr, std::int32_t addr_len) {
  // The eight bytes are the family at 0, the port at 2 and the address at 4. A longer record is
  // accepted and its tail is not read.
  if (addr_len < 8 || !phone.memory().valid(addr.addr, 8)) {
    phone.fault("SocketConnect with an address record that cannot be read");
    return -1;
  }
  auto family = phone.memory().read<std::uint16_t>(addr.addr);
  // Port 80 is stored as the bytes 00 50 and read here as 0x5000, just what HostToNet16 gives for
  // 80.
  auto port = phone.memory().read<std::uint16_t>(addr.addr + 2);
  auto ip = phone.memory().read<std::uint32_t>(addr.addr + 4);
  // Another family is refused with -1 but is not reported as a fault.
  if (family != sockets::NetStack::family_ipv4) return -1;
  // The record holds the network-order bytes; read little-endian, they are
  // the values the network-order conversions produced.
  return phone.data_connection().connect(sock, ip, port);
}

std::int32_t SocketClose(Phone& phone, std::int32_t sock) { return phone.data_connection().close(sock); }

std::int32_t SocketShutdown(Phone& phone, std::int32_t sock, std::int32_t how) {
  return phone.data_connection().shutdown(sock, how);
}

std::int32_t SocketReceive(Phone& phone, std::int32_t sock, gptr<void> dst, std::int32_t size, std::int32_t) {
  // Tested before the address, so an empty request with a null buffer is no fault, and before the
  // cast, which would make a negative size huge.
  if (size <= 0) return 0;
  auto n = static_cast<std::uint32_t>(size);
  if (!phone.memory().valid(dst.addr, n)) {
    phone.fault("SocketReceive into memory that cannot be written");
    return -1;
  }
  return phone.data_connection().receive(sock, phone.memory().view(dst.addr, n));
}

std::int32_t SocketSend(Phone& phone, std::int32_t sock, gptr<void> src, std::int32_t size, std::int32_t) {
  if (size <= 0) return 0;
  auto n = static_cast<std::uint32_t>(size);
  if (!phone.memory().valid(src.addr, n)) {
    phone.fault("SocketSend from memory that cannot be read");
    return -1;
  }
  std::span<const std::uint8_t> bytes = phone.memory().view(src.addr, n);
  return phone.data_connection().send(sock, bytes);
}

// Swaps the two low bytes and drops the upper sixteen bits: 0x12345678 gives 0x7856. For 16-bit
// values a second call restores the first.
std::uint32_t HostToNet16(Phone&, std::uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
// Reverses all four bytes: 0x7F000001 becomes 0x0100007F.
std::uint32_t HostToNet32(Phone&, std::uint32_t v) { return __builtin_bswap32(v); }

}  // namespace phone::svc
