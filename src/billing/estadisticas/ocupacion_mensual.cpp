#include "billing/estadisticas/ocupacion_mensual.h"

#include <string_view>

#include "billing/estadisticas/meses.h"
#include "catalog/forms/formatos.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "core/time/datetime.h"

namespace vivi::billing {
namespace {

// A cancelled reservation keeps its details, but its rooms were free on those nights (the
// availability counts them free), so they are no occupancy either.
constexpr std::string_view kHabitacionesOcupadas[] = {
    "SELECT COUNT (DISTINCT HABITACION_) AS HabitacionesOcupadas",
    "FROM detallereserva_vestora D",
    "WHERE fechain<=:dia1 AND fechaout>:dia2",
    "AND NOT EXISTS (SELECT 1 FROM RESERVA_VESTORA R WHERE R.RESERVA_=D.RESERVA_ "
    "AND R.ANULADA='S')",
};

ValoresMes OcupacionDelAnio(db::Transaction& tx, std::string_view pieza) {
    const int anio = LeerAnio(pieza);
    db::Query q(tx);
    for (std::string_view linea : kHabitacionesOcupadas) q.Add(linea);
    long long noches[12] = {};
    const TDateTime ultimo = EncodeDate(anio, 12, 31);
    for (TDateTime dia = EncodeDate(anio, 1, 1); dia <= ultimo; dia += 1) {
        int a = 0, mes = 0, d = 0;
        DecodeDate(dia, a, mes, d);
        q.SetDate("dia1", dia);
        q.SetDate("dia2", dia);
        q.Open();
        noches[mes - 1] += q.get<int>("HabitacionesOcupadas");
        q.Close();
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
