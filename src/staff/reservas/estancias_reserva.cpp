#include "staff/reservas/estancias_reserva.h"

#include <string>

#include "core/service/llamada.h"
#include "staff/marco/error_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"
#include "webres/records/estancia_reserva.h"

namespace vivi::staff {

void ComprobarEstanciasReserva(LlamadaMobile& l, const http::Json& datos) {
    const ServiceSettings& ini = LlamadaDe(l.Ctx()).Ini();
    const EstanciaReserva cabecera = LeerEstanciaReserva(datos);
    webres::ComprobarEstancia(ini, cabecera.FECHAIN, cabecera.FECHAOUT, "la reserva");
    for (const http::Json* h : HabitacionesDe(datos)) {
        const std::string habitacion = TextoReserva(*h, "HABITACION_");
        const EstanciaHabitacion e = LeerEstanciaHabitacion(*h);
        webres::ComprobarEstancia(ini, e.FECHA_ENTRADA, e.FECHA_SALIDA,
                                  webres::LaHabitacion(habitacion));
        // A line on a room the hotel does not have would hold nothing and be pushed as
        // nothing, while the reservation counts it as booked.
        if (!webres::TipoDeHabitacion(l.IBTransaction(), habitacion))
            throw ErrorMobile(webres::LaHabitacion(habitacion) + " no existe.");
    }
}

}  // namespace vivi::staff
