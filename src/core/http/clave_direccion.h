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

// The group that an address's key (as ClaveDireccion gives it) belongs to when its calls
// share the server's workers: an IPv6 /64 belongs to its /48 ("2001:db8:77::/48"), the
// range one customer of a hosting provider is commonly given, so that the /64s of one host
// count nearer to one; any other key is a group of its own.
std::string GrupoDireccion(const std::string& clave);

// The group of a client address: the one rule by which the session table, the workers and
// the saves group addresses.
inline std::string GrupoDeIp(std::string_view ip) { return GrupoDireccion(ClaveDireccion(ip)); }

}  // namespace vivi::http
