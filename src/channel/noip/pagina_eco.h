#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vivi::channel {

// The public address on the echo service's page: the text between "Current IP Address: "
// and the following "</body></html>", trimmed. Nothing when either text is missing or
// what lies between them is not an IPv4 or IPv6 address, so that a changed or broken page
// never sends a wrong address to the provider.
std::optional<std::string> DireccionPaginaEco(std::string_view pagina);

// Blanks and control characters removed from both ends.
std::string_view Recortar(std::string_view texto);

// Whether the text is an IPv4 or IPv6 address.
bool EsDireccionIP(const std::string& texto);

}  // namespace vivi::channel
