#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// A stay: arrival and departure. Its nights are half-open, so a booking, block or
// provisional line takes a room away only when it begins before the departure and ends
// after the arrival; one that ends on the arrival day or begins on the departure day
// leaves the room free. Only the date part reaches the queries.
struct Estancia {
    TDateTime entrada = 0;
    TDateTime salida = 0;
};

// A reservation whose details are being written again: its own live lines must not take
// rooms away from the stay they are being checked for.
struct ReservaReescrita {
    std::string tipo;  // "SINH" (provisional) or "CONH" (firm); any other kind excludes nothing
    int numero = 0;
};

// What to count.
struct ConsultaHabitacionesLibres {
    Estancia estancia;
    std::optional<std::string> tipo_habitacion;  // TIPOHAB_; nullopt counts every room
    std::optional<ReservaReescrita> reescrita;
};

// The free rooms of a stay, by the one set of rules of the web side: 0 when the arrival
// lies before today; otherwise the rooms (of the type) that no live firm line and no
// block holds during the stay, less the live provisional lines without a room that
// overlap it (of the type), plus the overbooking margin when PermitirOverbooking is on;
// with [Reservas] AsignarHabitacion, a positive count is capped by the free rooms listed
// under [NumerosHabitaciones]. Never below 0. Runs on `tx` and takes no lock: a caller
// that books on the strength of the count holds the booking lock until its commit.
// Database errors propagate.
int ContarHabitacionesLibres(db::Transaction& tx, const ServiceSettings& ini,
                             const ConsultaHabitacionesLibres& consulta);

// The room a firm web detail gets: the first free room (by type, then number) that is
// listed under [NumerosHabitaciones], else the last free room; "" when the arrival lies
// before today, when the count (without the cap) is not above 0, or when the overbooking
// margin alone made it positive.
std::string PrimeraHabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                                   const ConsultaHabitacionesLibres& consulta);

// The room `habitacion`, of the type `consulta` names, as the free rooms' query spells it,
// when it may be booked for the stay: it is among the type's free rooms (trailing blanks
// do not count, as in the database) and the type's count (before the cap) is above 0;
// "" otherwise.
std::string HabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                            std::string_view habitacion,
                            const ConsultaHabitacionesLibres& consulta);

// The two forms the reservation saves use, under the names the booking engine's code
// gives them. `reescribiendo` tells that the reservation `numero` of kind `tipo_reserva`
// is being rewritten: its own lines that overlap the stay then leave their rooms free.
int GetHabitacionesLibresTipoReserva(db::Transaction& tx, const ServiceSettings& ini,
                                     std::string_view tipo_habitacion, TDateTime entrada,
                                     TDateTime salida, bool reescribiendo,
                                     std::string_view tipo_reserva, int numero);
std::string GetPrimeraHabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                                      std::string_view tipo_habitacion, TDateTime entrada,
                                      TDateTime salida);

}  // namespace vivi::webres
