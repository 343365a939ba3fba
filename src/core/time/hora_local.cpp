#include "core/time/hora_local.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace vivi {
namespace {

constexpr std::time_t kDia = 24 * 60 * 60;
constexpr std::time_t kDiasHasta1970 = 25569;  // from 30/12/1899, day 0 of a TDateTime

long OffsetEn(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace

InstantesLocales InstantesDeHoraLocal(TDateTime local) {
    int h, n, s, ms;
    DecodeTime(local, h, n, s, ms);
    // The clock's reading taken as if it were UTC: each offset that the zone has near it
    // gives one candidate instant, which it names only when the zone has that offset then.
    const std::time_t lectura =
        (static_cast<std::time_t>(std::trunc(local)) - kDiasHasta1970) * kDia + h * 3600 +
        n * 60 + s;
    // A day either side lies before and after any one change of the clocks near it.
    const long antes = OffsetEn(lectura - kDia);
    const long despues = OffsetEn(lectura + kDia);
    const std::time_t conAntes = lectura - antes;
    const std::time_t conDespues = lectura - despues;
    const bool valeAntes = OffsetEn(conAntes) == antes;
    const bool valeDespues = OffsetEn(conDespues) == despues;

    std::time_t primero = std::min(conAntes, conDespues);
    std::time_t ultimo = std::max(conAntes, conDespues);
    if (valeAntes != valeDespues) primero = ultimo = valeAntes ? conAntes : conDespues;
    const auto instante = [ms](std::time_t t) {
        return clock::TimePoint(std::chrono::seconds(t)) + std::chrono::milliseconds(ms);
    };
    return {instante(primero), instante(ultimo)};
}

}  // namespace vivi
