#pragma once

#include <string>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// The reservation header the booking engine sends: seven "--"-separated fields.
struct CabeceraReserva {
    std::string titular;           // TITULAR (provisional) or NOMBRECLIENTE (firm)
    std::string telefono;          // TELEFONO
    TDateTime fecha_reserva = 0;   // the locator's date (FECHARESERVA is the server's now)
    double deposito = 0;           // DEPOSITO
    int plazo_anulacion = 0;       // PLAZO_ANULACION, days
    double importe_anulacion = 0;  // IMPORTE_ANULACION
    std::string observaciones;     // the rest of the text, "--" included
};

// Reads a header for a new reservation. The booking date is decoded from the first ten
// characters of its field and the deposit is always read, so both fail when missing; the
// fee is read whenever text remains at its field. Amounts are read with the separator
// given. Throws catalog::ErrorConversion with the conversion's message.
CabeceraReserva LeerCabeceraReserva(std::string_view texto, catalog::FormatoNumeros formato);

// Reads a header for a modification: fields 1 to 5 as above, then whatever remains is
// the fee, uncut; there are no remarks.
CabeceraReserva LeerCabeceraModificacion(std::string_view texto, catalog::FormatoNumeros formato);

}  // namespace vivi::webres
