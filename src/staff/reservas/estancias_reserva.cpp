#include "staff/reservas/estancias_reserva.h"

#include <string>

#include "core/service/llamada.h"
#include "staff/marco/error_mobile.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"
#include "webres/records/estancia_reserva.h"

namespace vivi::staff {

std::vector<std::string> ComprobarEstanciasReserva(LlamadaMobile& l, const http::Json& datos) {
    const ServiceSettings& ini = LlamadaDe(l.Ctx()).Ini();
    const EstanciaReserva cabecera = LeerEstanciaReserva(datos);
    webres::ComprobarEstancia(ini, cabecera.FECHAIN, cabecera.FECHAOUT, "la reserva");
    std::vector<std::string> codigos;
    for (const http::Json* h : HabitacionesDe(datos)) {
        const std::string habitacion = TextoReserva(*h, "HABITACION_");
        const EstanciaHabitacion e = LeerEstanciaHabitacion(*h);
        webres::ComprobarEstancia(ini, e.FECHA_ENTRADA, e.FECHA_SALIDA,
                                  webres::LaHabitacion(habitacion));
        // A line on a room the hotel does not have would hold nothing and be pushed as
        // nothing, while the reservation counts it as booked.
        const auto hotel = webres::HabitacionDelHotel(l.IBTransaction(), habitacion);
        if (!hotel) throw ErrorMobile(webres::LaHabitacion(habitacion) + " no existe.");
        codigos.push_back(hotel->codigo);
    }
    return codigos;
}

void NombrarComoElHotel(std::vector<HabitacionReservaMobile>& habitaciones,
                        const std::vector<std::string>& codigos) {
    for (size_t i = 0; i < habitaciones.size() && i < codigos.size(); ++i) {
        habitaciones[i].HABITACION_ = codigos[i];
    }
}

}  // namespace vivi::staff
