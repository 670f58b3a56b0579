// Whether anything listens at a loopback endpoint yet, so the runner can
// say so at the start instead of leaving the agent's own message to tell.
//
// The answer comes from the kernel's tables of this machine's TCP sockets
// (/proc/net/tcp and tcp6), which hold every listening socket a loopback
// connection could reach. No connection is made: a service never sees one
// that sends nothing, which it would log as a broken request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmphone {

// True when a socket listens on `numeric_host` (an IPv4 or IPv6 address),
// or on every address, at `port`. Also true when the tables cannot be
// read, so that the runner never warns of a service that may be there.
bool endpoint_listens(const std::string& numeric_host, std::uint16_t port);

// The same, over the text of the two tables as the kernel writes them.
bool listens_in(std::string_view tcp4_table, std::string_view tcp6_table, const std::string& numeric_host,
                std::uint16_t port);

}  // namespace qmphone
