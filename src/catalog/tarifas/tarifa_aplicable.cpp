/*
 * Decides whether a rate may price a given night of a stay through a chain of checks, any of which
 * can reject it. The checks cover validity dates, active state, week day, advance, length of stay,
 * room and board types, and guest counts.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "catalog/tarifas/tarifa_actual.h"

namespace vivi::catalog {
namespace {

// Only the date part counts, so a value below one whole day is treated as no limit.
bool Fijada(TDateTime fecha) { return DateOf(fecha) > 0; }

bool EnVigencia(const TarifaActual& t, TDateTime noche) {
    // Full date-time values: a night that starts after midnight of the last valid day is
    // already outside.
    if (Fijada(t.FechaIni) && noche < t.FechaIni) return false;
    if (Fijada(t.FechaFin) && noche > t.FechaFin) return false;
    return true;
}

std::string_view CodigoDiaSemana(TDateTime noche) {
    // DayOfWeek: 1 = Sunday ... 7 = Saturday.
    static constexpr std::array<std::string_view, 7> kCodigos{"DO", "LU", "MA", "MI",
                                                              "JU", "VI", "SA"};
    return kCodigos[DayOfWeek(noche) - 1];
}

bool Contiene(const std::vector<std::string>& lista, std::string_view valor) {
    return lista.empty() || std::find(lista.begin(), lista.end(), valor) != lista.end();
}

bool DentroDeLimites(int valor, int minimo, int maximo) {
    // Each limit of 0 or below is skipped on its own; for example, minimo 2 with maximo 0 accepts
    // any value of 2 or more.
    if (minimo > 0 && valor < minimo) return false;
    if (maximo > 0 && valor > maximo) return false;
    return true;
}

}  // namespace

int DiasEntre(TDateTime desde, TDateTime hasta) {
    // Truncates toward zero: a difference of 2.5 gives 2 and -1.5 gives -1.
    return static_cast<int>(std::trunc(hasta - desde));
}

bool TarifaAplicable(const TarifaActual& t, TDateTime Noche, const EstanciaTarifa& e) {
    if (!EnVigencia(t, Noche)) return false;
    if (!t.Activa) return false;
    if (!Contiene(t.ListaDiasSemana, CodigoDiaSemana(Noche))) return false;
    if (t.DiasAntelacion > 0 && DiasEntre(e.FechaReserva, e.fIn) < t.DiasAntelacion) return false;
    if (!DentroDeLimites(DiasEntre(e.fIn, e.fOut), t.MinNoches, t.MaxNoches)) return false;
    // Codes compare exactly: "dob" is not the rate's "DOB".
    if (!Contiene(t.ListaTiposHab, e.TipoHab)) return false;
    if (!Contiene(t.ListaRegimenes, e.Regimen)) return false;
    if (!DentroDeLimites(e.NumNinos, t.MinNinos, t.MaxNinos)) return false;
    return DentroDeLimites(e.NumAdultos, t.MinAdultos, t.MaxAdultos);
}

}  // namespace vivi::catalog
