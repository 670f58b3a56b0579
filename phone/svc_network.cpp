// Network: not landed yet; each call is a reported fault with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

// Reports the service under the name given, through the parameter phone of the function it stands
// in.
#define QM_NOT_YET(name) phone.unimplemented(#name)

std::int32_t NetworkAvailable(Phone& phone) { QM_NOT_YET(NetworkAvailable); return 0; }
std::int32_t NetworkHint(Phone& phone) { QM_NOT_YET(NetworkHint); return 0; }
// No socket is made, and the other socket calls return -1 whatever number they are given.
std::int32_t SocketCreate(Phone& phone, std::int32_t, std::int32_t, std::int32_t) { QM_NOT_YET(SocketCreate); return -1; }
std::int32_t SocketConnect(Phone& phone, std::int32_t, gptr<const SockAddr>, std::int32_t) { QM_NOT_YET(SocketConnect); return -1; }
std::int32_t SocketClose(Phone& phone, std::int32_t) { QM_NOT_YET(SocketClose); return -1; }
std::int32_t SocketShutdown(Phone& phone, std::int32_t, std::int32_t) { QM_NOT_YET(SocketShutdown); return -1; }
// The buffer is left as it was, so its contents mean nothing after the -1.
std::int32_t SocketReceive(Phone& phone, std::int32_t, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(SocketReceive); return -1; }
std::int32_t SocketSend(Phone& phone, std::int32_t, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(SocketSend); return -1; }
// Works without a fault report. Only the low 16 bits count: 0xABCD1234 gives 0x3412.
std::uint32_t HostToNet16(Phone&, std::uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
// Reverses all four bytes, 0x01020304 to 0x04030201; applying it twice restores the value, so it
// serves both directions.
std::uint32_t HostToNet32(Phone&, std::uint32_t v) { return __builtin_bswap32(v); }

}  // namespace phone::svc
