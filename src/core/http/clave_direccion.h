#pragma once

#include <string>
#include <string_view>

namespace vivi::http {

// The unit in which every per-address rule counts a client (connections, their rate, new
// sessions, login and client-password throttles, the log's share). An IPv4 address counts
// as itself. An IPv6 address counts by its /64 ("2001:db8:77::/64"): a single host is
// usually handed a whole /64 and could otherwise be thousands of clients, each with an
// allowance of its own. An IPv4 address mapped into IPv6 counts as the IPv4 address, and
// the loopback ::1 as itself. Text that is not an address is its own key.
std::string ClaveDireccion(std::string_view ip);

}  // namespace vivi::http
