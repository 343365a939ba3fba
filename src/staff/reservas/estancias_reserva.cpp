/*
 * Checks and resolves the rooms of a staff-app reservation record. ComprobarEstanciasReserva reads
 * only the record: it checks the header's stay and then each room's stay, and adds each room's
 * nights to a TamanoReserva. HabitacionesDelHotelReserva looks each room up in the call's
 * transaction. NombrarComoElHotel then copies the found codes onto the rooms by position, so both
 * vectors must be built from the same record in the same order.
 */
#include "staff/reservas/estancias_reserva.h"

#include <string>

#include "core/service/limite_noches.h"
#include "staff/marco/error_mobile.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"
#include "webres/records/estancia_reserva.h"

namespace vivi::staff {

void ComprobarEstanciasReserva(const ServiceSettings& ini, const http::Json& datos) {
    const EstanciaReserva cabecera = LeerEstanciaReserva(datos);
    webres::ComprobarEstancia(ini, cabecera.FECHAIN, cabecera.FECHAOUT, "la reserva");
    TamanoReserva tamano(ini);
    // Each room's own stay is checked before its nights are added, so a room with a bad stay
    // reports its own error before any size limit is reached.
    for (const http::Json* h : HabitacionesDe(datos)) {
        const EstanciaHabitacion e = LeerEstanciaHabitacion(*h);
        webres::ComprobarEstancia(ini, e.FECHA_ENTRADA, e.FECHA_SALIDA,
                                  webres::LaHabitacion(TextoReserva(*h, "HABITACION_")));
        tamano.Anadir(e.FECHA_ENTRADA, e.FECHA_SALIDA);
    }
}

std::vector<webres::HabitacionHotel> HabitacionesDelHotelReserva(LlamadaMobile& l,
                                                                 const http::Json& datos) {
    std::vector<webres::HabitacionHotel> hotel;
    for (const http::Json* h : HabitacionesDe(datos)) {
        const std::string habitacion = TextoReserva(*h, "HABITACION_");
        // A line on a room the hotel does not have would hold nothing and be pushed as
        // nothing, while the reservation counts it as booked.
        auto encontrada = webres::HabitacionDelHotel(l.IBTransaction(), habitacion);
        if (!encontrada) throw ErrorMobile(webres::LaHabitacion(habitacion) + " no existe.");
        hotel.push_back(std::move(*encontrada));
    }
    return hotel;
}

void NombrarComoElHotel(std::vector<HabitacionReservaMobile>& habitaciones,
                        const std::vector<webres::HabitacionHotel>& hotel) {
    // Pairs the two vectors by index and stops at the shorter one; when both come from the same
    // record, the lengths match and every room is renamed.
    for (size_t i = 0; i < habitaciones.size() && i < hotel.size(); ++i) {
        habitaciones[i].HABITACION_ = hotel[i].codigo;
    }
}

}  // namespace vivi::staff
