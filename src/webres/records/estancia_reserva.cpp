/*
 * Validates a reservation's stay before it is written: at least one night counted by date, then
 * the configured night limit. It also names rooms for the messages.
 */
#include "webres/records/estancia_reserva.h"

#include "core/service/limite_noches.h"

namespace vivi::webres {
namespace {

std::string TextoEstanciaSinNoches(TDateTime entrada, TDateTime salida, std::string_view donde) {
    return "La fecha de salida " + DateToStr(salida) + " no es posterior a la de entrada " +
           DateToStr(entrada) + " en " + std::string(donde);
}

}  // namespace

void ComprobarEstancia(const ServiceSettings& ini, TDateTime entrada, TDateTime salida,
                       std::string_view donde) {
    // Dates are compared without their times, so 10:00 to 23:00 on the same day counts as zero
    // nights and is refused.
    if (DateOf(salida) - DateOf(entrada) < 1)
        throw ErrorEstancia(TextoEstanciaSinNoches(entrada, salida, donde));
    LimitarNochesConsulta(ini, entrada, salida);
}

std::string LaHabitacion(std::string_view habitacion) {
    return "la habitación " + std::string(habitacion);
}

}  // namespace vivi::webres
