/*
 * Reads the booking engine's reservation header with CorteCampos. Both readers share the first
 * five fields, then differ in how the rest becomes the cancellation fee and remarks.
 */
#include "webres/records/cabecera_reserva.h"

#include "catalog/forms/lectura.h"
#include "webres/records/corte_campos.h"

namespace vivi::webres {
namespace {

// Fields 1 to 5, shared by both readers.
CabeceraReserva LeerComienzo(CorteCampos& corte, catalog::FormatoNumeros formato) {
    CabeceraReserva c;
    c.titular = corte.Texto();
    c.telefono = corte.Texto();
    // The booking date is decoded from the rest's first ten characters before its field is cut, so
    // a longer field still decodes; the next line only skips it.
    c.fecha_reserva = FechaDeTexto(corte.Resto().substr(0, 10));
    corte.Campo();
    c.deposito = catalog::LeerImporte(corte.Campo(), formato);
    c.plazo_anulacion = corte.Entero();
    return c;
}

}  // namespace

CabeceraReserva LeerCabeceraReserva(std::string_view texto, catalog::FormatoNumeros formato) {
    CorteCampos corte(texto);
    CabeceraReserva c = LeerComienzo(corte, formato);
    // This is checked before cutting: when no text is left at the fee's field, the fee stays 0
    // instead of being read from an empty field.
    const bool hayImporte = !corte.Resto().empty();
    const std::string_view importe = corte.Campo();
    c.importe_anulacion = hayImporte ? catalog::LeerImporte(importe, formato) : 0;
    c.observaciones = std::string(corte.Resto());
    return c;
}

CabeceraReserva LeerCabeceraModificacion(std::string_view texto, catalog::FormatoNumeros formato) {
    CorteCampos corte(texto);
    CabeceraReserva c = LeerComienzo(corte, formato);
    if (!corte.Resto().empty()) c.importe_anulacion = catalog::LeerImporte(corte.Resto(), formato);
    return c;
}

}  // namespace vivi::webres
