/*
 * Sums the invoice totals of one series per month for each requested year, and hands each year's
 * twelve texts to ListaAnios or RespuestaAnios. Facturacion returns the per-year callback. The two
 * public calls differ only in the answer's shape and in the amount formatter they pass in.
 */
#include "billing/estadisticas/facturacion_mensual.h"

#include <string_view>

#include "billing/estadisticas/meses.h"
#include "catalog/forms/formatos.h"
#include "core/db/query.h"
#include "core/service/llamada.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kTotalMes[] = {
    "SELECT SUM(IMPORTETOTAL) AS TOTAL",
    "FROM FACTURA_VESTORA",
    "WHERE SERIE_=:SERIE_ AND EXTRACT(YEAR FROM FECHA)=:YEAR AND EXTRACT(MONTH FROM FECHA)=:MES",
};

using FormatoImporte = std::string (*)(double, catalog::FormatoNumeros);

ValoresDelAnio Facturacion(http::CallContext& ctx, const std::string& Serie,
                           FormatoImporte formato) {
    // The transaction is taken with the first year, so a list refused whole leases nothing.
    return [&l = LlamadaDe(ctx), &Serie, formato](std::string_view pieza) {
        db::Query q(l.Tx());
        for (std::string_view linea : kTotalMes) q.Add(linea);
        q.SetString("SERIE_", Serie);
        q.SetString("YEAR", pieza);
        ValoresMes valores;
        // The same statement is reopened twelve times with only MES changed. Slot m of the array
        // (0 for January) therefore holds the sum for month m + 1.
        for (size_t m = 0; m < valores.size(); ++m) {
            q.SetInteger("MES", static_cast<int>(m) + 1);
            q.Open();
            // The query is closed after each read, so the next month's Open runs with the new MES.
            valores[m] = formato(q.FieldByName("TOTAL").AsFloat(), catalog::FormatoNumeros{});
            q.Close();
        }
        return valores;
    };
}

}  // namespace

std::string GetFacturacionMensual(http::CallContext& ctx, const std::string& Serie,
                                  const std::string& Anios) {
    return ListaAnios(Anios, Facturacion(ctx, Serie, &catalog::FormatoImporteRegistro));
}

std::string GetFacturacionMensualJSON(http::CallContext& ctx, const std::string& Serie,
                                      const std::string& Anios) {
    return RespuestaAnios("FACTURACION_MENSUAL", Anios,
                          Facturacion(ctx, Serie, &catalog::FormatoImporteJSON));
}

}  // namespace vivi::billing
