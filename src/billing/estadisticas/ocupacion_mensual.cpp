#include "billing/estadisticas/ocupacion_mensual.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "billing/estadisticas/meses.h"
#include "catalog/forms/formatos.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "core/time/datetime.h"

namespace vivi::billing {
namespace {

// A cancelled reservation keeps its details, but its rooms were free on those nights (the
// availability counts them free), so they are no occupancy either. The lines with a night
// in the year, read once: a statement per day took 40 s for 20 years of a hotel of real
// size.
constexpr std::string_view kLineasDelAnio[] = {
    "SELECT D.HABITACION_, D.FECHAIN, D.FECHAOUT",
    "FROM detallereserva_vestora D",
    "WHERE D.fechain<=:ultimo AND D.fechaout>:primero AND D.HABITACION_ IS NOT NULL",
    "AND NOT EXISTS (SELECT 1 FROM RESERVA_VESTORA R WHERE R.RESERVA_=D.RESERVA_ "
    "AND R.ANULADA='S')",
};

// The day of the year (0 for the first) that `fecha` is, within [0, dias].
int DiaDelAnio(TDateTime fecha, TDateTime primero, int dias) {
    return static_cast<int>(std::clamp(std::floor(fecha - primero), 0.0, double(dias)));
}

// Each month's nights of the rooms occupied on them: for each night, the rooms (each once)
// of lines that arrive on or before it and leave after it.
ValoresMes OcupacionDelAnio(db::Transaction& tx, std::string_view pieza) {
    const int anio = LeerAnio(pieza);
    const TDateTime primero = EncodeDate(anio, 1, 1);
    const TDateTime ultimo = EncodeDate(anio, 12, 31);
    const int dias = static_cast<int>(ultimo - primero) + 1;
    std::vector<std::unordered_set<std::string>> ocupadas(dias);
    db::Query q(tx);
    for (std::string_view linea : kLineasDelAnio) q.Add(linea);
    q.SetDate("primero", primero);
    q.SetDate("ultimo", ultimo);
    for (q.Open(); !q.Eof(); q.Next()) {
        // Compared as the database compares text: trailing blanks do not count.
        std::string habitacion = q.get<std::string>("HABITACION_");
        habitacion.erase(habitacion.find_last_not_of(' ') + 1);
        const int desde = DiaDelAnio(q.FieldByName("FECHAIN").AsDateTime(), primero, dias);
        const int hasta = DiaDelAnio(q.FieldByName("FECHAOUT").AsDateTime(), primero, dias);
        for (int d = desde; d < hasta; ++d) ocupadas[d].insert(habitacion);
    }
    long long noches[12] = {};
    for (int d = 0; d < dias; ++d) {
        int a = 0, mes = 0, dia = 0;
        DecodeDate(primero + d, a, mes, dia);
        noches[mes - 1] += static_cast<long long>(ocupadas[d].size());
    }
    ValoresMes valores;
    for (size_t m = 0; m < valores.size(); ++m) valores[m] = catalog::FormatoEntero(noches[m]);
    return valores;
}

// The transaction is taken with the first year, so a list refused whole leases nothing.
ValoresDelAnio Ocupacion(http::CallContext& ctx) {
    return
        [&l = LlamadaDe(ctx)](std::string_view pieza) { return OcupacionDelAnio(l.Tx(), pieza); };
}

}  // namespace

std::string GetOcupacionMensual(http::CallContext& ctx, const std::string& Anios) {
    return ListaAnios(Anios, Ocupacion(ctx));
}

std::string GetOcupacionMensualJSON(http::CallContext& ctx, const std::string& Anios) {
    return RespuestaAnios("OCUPACION_MENSUAL", Anios, Ocupacion(ctx));
}

}  // namespace vivi::billing
