#pragma once

#include <string>
#include <vector>

#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "staff/reservas/escritura_reserva.h"

namespace vivi::staff {

// Rewrites the header of the stored firm reservation `numero` from the record: stay (which
// the caller has checked with ComprobarEstanciasReserva, so NDIAS is its nights), holder,
// codes, confirmation, discounts, remarks and deposit total. The locator, booking
// date, booking source, kind, quota and propagation flags stay as stored. Throws when no
// reservation has that number: the rooms and deposits written after it would belong to
// none. Logs "Reserva <texto> actualizada correctamente a Vestora.", texto being the
// number as the record holds it.
void ActualizarCabeceraReserva(LlamadaMobile& l, int numero, const std::string& texto,
                               const CabeceraReservaMobile& cabecera, const TitularEnviado& enviado,
                               const TitularReserva& titular);

// The reservation's deposits become those of the record: every stored one goes, the
// record's (none when it has no DEPOSITOS) are written in order.
void ReemplazarDepositosReserva(LlamadaMobile& l, int numero,
                                const std::vector<DepositoReservaMobile>& depositos);

}  // namespace vivi::staff
