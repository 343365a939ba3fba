#include "support/zona_horaria.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vivi::test {
namespace {

constexpr long kDia = 24 * 60 * 60;

// The POSIX form of a zone `este` seconds east of UTC (POSIX counts west).
std::string Desfase(long este) {
    const long oeste = -este;
    const long v = oeste < 0 ? -oeste : oeste;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%ld:%02ld:%02ld", oeste < 0 ? "-" : "", v / 3600,
                  v / 60 % 60, v % 60);
    return buf;
}

// The offset east, in whole minutes within half a day either way, at which the UTC instant
// `t` reads `segundos` past local midnight.
long DesfaseParaLeer(std::time_t t, long segundos) {
    long d = ((segundos - static_cast<long>(t % kDia)) % kDia + kDia) % kDia;
    if (d > kDia / 2) d -= kDia;
    return d / 60 * 60;
}

}  // namespace

ZonaHoraria::ZonaHoraria(const std::string& tz) {
    if (const char* v = std::getenv("TZ")) antes_ = v;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

ZonaHoraria::~ZonaHoraria() {
    if (antes_) {
        ::setenv("TZ", antes_->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

std::string ZonaQueMarca(int hora, int minuto) {
    return "AAA" + Desfase(DesfaseParaLeer(std::time(nullptr), hora * 3600L + minuto * 60L));
}

std::string ZonaQueAdelanto(std::chrono::seconds hace) {
    // The change, in the standard time of a zone where it falls about noon: far from the
    // turn of a year, which would put it in another year's rules.
    const std::time_t cambio = std::time(nullptr) - static_cast<std::time_t>(hace.count());
    const long este = DesfaseParaLeer(cambio, 12 * 3600L);
    const std::time_t local = cambio + este;
    std::tm t{};
    gmtime_r(&local, &t);
    char reglas[64];
    // Zero-based days of the year; summer time ends half a year later.
    std::snprintf(reglas, sizeof reglas, ",%d/%02d:%02d:%02d,%d/02:00:00", t.tm_yday, t.tm_hour,
                  t.tm_min, t.tm_sec, (t.tm_yday + 180) % 365);
    return "AAA" + Desfase(este) + "BBB" + reglas;
}

}  // namespace vivi::test
