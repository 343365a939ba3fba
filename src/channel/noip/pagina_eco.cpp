/*
 * Finds the public address on the echo page: DireccionPaginaEco takes the text after the marker up
 * to the page end, trims it with Recortar, and keeps it only if EsDireccionIP parses it.
 */
#include "channel/noip/pagina_eco.h"

#include <arpa/inet.h>

namespace vivi::channel {
namespace {

constexpr std::string_view kMarcaDireccion = "Current IP Address: ";
constexpr std::string_view kFinPagina = "</body></html>";

}  // namespace

std::string_view Recortar(std::string_view texto) {
    // Every byte up to the space counts as blank, control characters included; the unsigned cast
    // keeps bytes above 127 from counting.
    auto blanco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!texto.empty() && blanco(texto.front())) texto.remove_prefix(1);
    while (!texto.empty() && blanco(texto.back())) texto.remove_suffix(1);
    return texto;
}

bool EsDireccionIP(const std::string& texto) {
    unsigned char buf[16];
    return inet_pton(AF_INET, texto.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, texto.c_str(), buf) == 1;
}

std::optional<std::string> DireccionPaginaEco(std::string_view pagina) {
    size_t inicio = pagina.find(kMarcaDireccion);
    if (inicio == std::string_view::npos) return std::nullopt;
    pagina.remove_prefix(inicio + kMarcaDireccion.size());
    // The end is searched for only after the marker, so an earlier page end cannot cut the
    // address.
    size_t fin = pagina.find(kFinPagina);
    if (fin == std::string_view::npos) return std::nullopt;
    std::string direccion(Recortar(pagina.substr(0, fin)));
    if (!EsDireccionIP(direccion)) return std::nullopt;
    return direccion;
}

}  // namespace vivi::channel
