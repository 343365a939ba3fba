#pragma once

#include <string>
#include <string_view>

#include "core/http/call_context.h"

namespace vivi::webres {

inline constexpr std::string_view kErrorGuardarReserva =
    "ERROR. NO SE HA PODIDO GUARDAR LA RESERVA";

// Books a reservation from the booking engine's three records (header, customer, booked
// rooms) in one transaction: the booking source "Página Web", the customer found or
// registered (or the generic customer of [Reservas] ClienteGenerico), the header in the
// firm or the provisional table by [Reservas] AsignarHabitacion, and its details counted
// against the free rooms. The details' stays are checked (ComprobarDetallesReserva)
// before anything is written. Holds the booking lock from the first code drawn to the
// commit, so two calls never book the same last room. Answers the locator, or
// kErrorGuardarReserva with nothing of the reservation stored. After the commit, and
// outside the lock, the channel manager's availability is brought down for the new
// reservation; a failure there is logged and the locator still answered, since the
// reservation is saved.
std::string GuardarReserva(http::CallContext& ctx, const std::string& cabecera,
                           const std::string& datos_cliente, const std::string& detalles);

}  // namespace vivi::webres
