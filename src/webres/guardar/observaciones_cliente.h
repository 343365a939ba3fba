#pragma once

#include <string>

#include "webres/records/datos_cliente.h"

namespace vivi::webres {

// The customer's data as the remarks of a reservation booked on the generic customer, so
// the desk still knows who is coming: up to five lines of "label value" items joined by
// "  ||  " (names and document; birth and nationality; address; phones and e-mail; card).
// Only present values make an item (non-empty text, a date, a non-zero code); a line
// without items is left out; lines 1 to 4 end in CR LF, line 5 does not.
std::string ObservacionesClienteGenerico(const DatosCliente& c);

}  // namespace vivi::webres
