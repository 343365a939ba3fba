/*
 * Keeps the nights one call may walk within bounds. NochesPeriodo rounds a span up to whole
 * nights, and LimitarNochesConsulta throws PeriodoDemasiadoLargo past [Reservas]
 * MaxNochesConsulta. TamanoReserva adds up one save's room lines and room-nights over its Anadir
 * calls, and throws at the first line past either bound.
 */
#include "core/service/limite_noches.h"

#include <cmath>
#include <string>

namespace vivi {

// A part night counts as a whole one. From 10.0 to 12.25 the result is ceil(2.25) = 3. A span that
// is empty or reversed gives 0.
double NochesPeriodo(TDateTime desde, TDateTime hasta) {
    // Compared as a double, so a span beyond any integer type still counts.
    return hasta > desde ? std::ceil(hasta - desde) : 0;
}

void LimitarNochesConsulta(const ServiceSettings& ini, TDateTime desde, TDateTime hasta) {
    const int maximo = ini.MaxNochesConsulta();
    const double noches = NochesPeriodo(desde, hasta);
    if (noches <= maximo) return;
    throw PeriodoDemasiadoLargo("Periodo demasiado largo: " + DateToStr(desde) + " - " +
                                DateToStr(hasta) + ", más de " + std::to_string(maximo) +
                                " noches.");
}

void TamanoReserva::Anadir(TDateTime entrada, TDateTime salida) {
    // The count goes up before the check, so the 257th line throws while the 256th passes. A
    // thrown line's nights are never added.
    if (++habitaciones_ > kMaxHabitacionesReserva) {
        throw PeriodoDemasiadoLargo("Reserva demasiado grande: más de " +
                                    std::to_string(kMaxHabitacionesReserva) + " habitaciones.");
    }
    noches_ += NochesPeriodo(entrada, salida);
    const long long maximo =
        static_cast<long long>(ini_.MaxNochesConsulta()) * kNochesHabitacionPorNochesConsulta;
    if (noches_ <= static_cast<double>(maximo)) return;
    throw PeriodoDemasiadoLargo("Reserva demasiado grande: " +
                                std::to_string(static_cast<long long>(noches_)) +
                                " noches de habitación, más de " + std::to_string(maximo) + ".");
}

}  // namespace vivi
