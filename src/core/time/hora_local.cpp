#include "core/time/hora_local.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace vivi {
namespace {

long OffsetEn(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace

InstantesLocales InstantesDeHoraLocal(TDateTime local) {
    int y, m, d, h, n, s, ms;
    DecodeDate(local, y, m, d);
    DecodeTime(local, h, n, s, ms);
    std::tm campos{};
    campos.tm_year = y - 1900;
    campos.tm_mon = m - 1;
    campos.tm_mday = d;
    campos.tm_hour = h;
    campos.tm_min = n;
    campos.tm_sec = s;
    // The clock's reading taken as if it were UTC: each offset that the zone has near it
    // gives one candidate instant, which it names only when the zone has that offset then.
    const std::time_t lectura = timegm(&campos);
    // A day either side lies before and after any one change of the clocks near it.
    constexpr std::time_t kDia = 24 * 60 * 60;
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
