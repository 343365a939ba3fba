/*
 * Builds per-night strings that describe a stay against a rate: the night dates, the period codes
 * in which the rate has prices or supplements on each night, and the season code of each date. The
 * period query is prepared once per call and reopened for each night with a new date. The season
 * query is rebuilt for every night because its column depends on the month.
 */
#include "staff/tarifas/noches_tarifa.h"

#include <array>
#include <iterator>
#include <string_view>

namespace vivi::staff {
namespace {

constexpr std::string_view kPeriodosPrecios[] = {
    "SELECT DISTINCT TP.PERIODO_ FROM TARIFA_AV_PRECIOS TP ",
    "JOIN PERIODO P ON TP.PERIODO_=P.PERIODO_",
    "WHERE TP.TARIFA_ = :Tarifa",
    "AND P.FECHA_INI <= :Fecha AND P.FECHA_FIN >= :Fecha",
};
constexpr std::string_view kPeriodosSuplementos[] = {
    "SELECT DISTINCT TS.PERIODO_ FROM TARIFA_AV_SUPLEMENTOS TS ",
    "JOIN PERIODO P ON TS.PERIODO_=P.PERIODO_",
    "WHERE TS.TARIFA_ = :Tarifa",
    "AND P.FECHA_INI <= :Fecha AND P.FECHA_FIN >= :Fecha",
};

// The season calendar has one column per month, named in Spanish; the column is chosen
// from this list, never from the caller's input.
constexpr std::array<std::string_view, 12> kColumnasMes = {
    "enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::string_view kTemporadaDia = "WHERE T.DIA= :dia AND T.ANO=:anio";

// Expects q to hold the period SQL with :Tarifa already bound; only :Fecha changes. The query is
// closed again so the caller can reopen it for the next night, and a night in no matching period
// gives an empty entry.
std::string EntradaPeriodos(db::Query& q, int noche) {
    q.SetDate("Fecha", noche);
    std::string entrada;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (!entrada.empty()) entrada += '/';
        entrada += std::to_string(q.get<int>("PERIODO_"));
    }
    q.Close();
    return entrada;
}

std::string TemporadaNoche(LlamadaMobile& l, int noche) {
    int anio = 0, mes = 0, dia = 0;
    DecodeDate(noche, anio, mes, dia);
    // at() throws std::out_of_range if the decoded month falls outside 1 to 12.
    const std::string_view columna = kColumnasMes.at(mes - 1);
    db::Query& q = l.Sql("SELECT " + std::string(columna) + " FROM TEMP T");
    q.Add(kTemporadaDia);
    q.SetInteger("dia", dia).SetInteger("anio", anio);
    q.Open();
    std::string temporada = q.Eof() ? std::string() : q.FieldByName(columna).AsString();
    q.Close();
    return temporada;
}

}  // namespace

// Example: arrival 10 June at 14:00 and departure 12 June at 12:00 give 10 and 11 June; 12 June at
// 14:00 is not before the departure, so the loop stops there.
std::vector<int> NochesEstancia(TDateTime entrada, TDateTime salida) {
    std::vector<int> noches;
    for (TDateTime n = entrada; n < salida; n += 1) noches.push_back(DateOf(n));
    return noches;
}

std::string PeriodosNoches(LlamadaMobile& l, int tarifa, const std::vector<int>& noches,
                           bool precios) {
    const auto& sql = precios ? kPeriodosPrecios : kPeriodosSuplementos;
    db::Query& q = l.Sql(sql[0]);
    for (size_t i = 1; i < std::size(sql); ++i) q.Add(sql[i]);
    q.SetInteger("Tarifa", tarifa);
    std::string lista;
    for (int noche : noches) {
        const std::string entrada = EntradaPeriodos(q, noche);
        if (!lista.empty()) lista += '-';
        lista += entrada;
    }
    return lista;
}

std::string TemporadasNoches(LlamadaMobile& l, const std::vector<int>& noches) {
    std::string lista;
    for (int noche : noches) lista += TemporadaNoche(l, noche) + "-";
    return lista;
}

}  // namespace vivi::staff
