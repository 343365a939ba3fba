// The reservation header of the booking engine, read for a new reservation and for a
// modification; a header that reads gives a locator.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/forms/lectura.h"
#include "webres/records/cabecera_reserva.h"
#include "webres/records/localizador.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const vivi::catalog::FormatoNumeros formato{(data[0] & 1) ? '.' : ','};
    const std::string_view texto(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        auto c = vivi::webres::LeerCabeceraReserva(texto, formato);
        (void)vivi::webres::Localizador(true, c.fecha_reserva, c.plazo_anulacion);
    } catch (const vivi::catalog::ErrorConversion&) {
    }
    try {
        auto c = vivi::webres::LeerCabeceraModificacion(texto, formato);
        (void)vivi::webres::Localizador(false, c.fecha_reserva, c.plazo_anulacion);
    } catch (const vivi::catalog::ErrorConversion&) {
    }
    return 0;
}
