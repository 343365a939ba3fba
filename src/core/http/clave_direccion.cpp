#include "core/http/clave_direccion.h"

#include <boost/asio/ip/address.hpp>

namespace vivi::http {
namespace {

namespace ip = boost::asio::ip;

constexpr std::size_t kBytesPrefijo = 8;  // a /64
constexpr std::size_t kBytesGrupo = 6;    // a /48
constexpr std::string_view kSufijo64 = "/64";

std::string Prefijo(const ip::address_v6& v6, std::size_t bytes, std::string_view sufijo) {
    ip::address_v6::bytes_type b = v6.to_bytes();
    for (std::size_t i = bytes; i < b.size(); ++i) b[i] = 0;
    return ip::address_v6(b).to_string().append(sufijo);
}

}  // namespace

std::string ClaveDireccion(std::string_view texto) {
    // Every call asks, mostly for an IPv4 address: text of digits and dots is its own key
    // whether or not it is an address (an IPv4 address's text, leading zeros refused, is
    // already the one it would be written back as).
    if (texto.find_first_not_of("0123456789.") == std::string_view::npos) return std::string(texto);
    boost::system::error_code ec;
    const ip::address direccion = ip::make_address(texto, ec);
    if (ec) return std::string(texto);
    if (direccion.is_v4()) return direccion.to_string();
    const ip::address_v6 v6 = direccion.to_v6();
    if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    if (v6.is_loopback()) return v6.to_string();
    return Prefijo(v6, kBytesPrefijo, kSufijo64);
}

std::string GrupoDireccion(const std::string& clave) {
    if (!clave.ends_with(kSufijo64)) return clave;
    boost::system::error_code ec;
    const ip::address_v6 red =
        ip::make_address_v6(std::string_view(clave).substr(0, clave.size() - kSufijo64.size()), ec);
    if (ec) return clave;
    return Prefijo(red, kBytesGrupo, "/48");
}

}  // namespace vivi::http
