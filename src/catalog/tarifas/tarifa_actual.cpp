/*
 * Loads one rate from four statements: its main row, its restrictions row, and its lists of
 * room-type and board-type codes. CargarTarifa fills a fresh TarifaActual from them in that order
 * and only then moves it over the caller's, so no earlier value survives. A missing main or
 * restrictions row leaves the matching fields at their defaults.
 */
#include "catalog/tarifas/tarifa_actual.h"

#include <array>
#include <string_view>

#include "core/db/query.h"

namespace vivi::catalog {
namespace {

constexpr std::string_view kSelectTarifa =
    "SELECT TARIFA, IVA_INC, ESTADO, ALTERNATIVA_, PRECIOS_PERSONA, FECHA_INI, FECHA_FIN, "
    "DTO_ANTELACION, DIAS_ANTELACION_DTO, REEMBOLSABLE, DEPOSITO_RES, PLAZO_ANULACION_RES, "
    "IMPORTE_ANULACION_RES FROM TARIFA_VESTORA WHERE TARIFA_=:TARIFA_";

constexpr std::string_view kSelectRestricciones =
    "SELECT LUNES, MARTES, MIERCOLES, JUEVES, VIERNES, SABADO, DOMINGO, DIAS_ANTELACION, "
    "MIN_NOCHES, MAX_NOCHES, MIN_NINOS, MAX_NINOS, MIN_ADULTOS, MAX_ADULTOS "
    "FROM TARIFA_AV_RESTRICCIONES WHERE TARIFA_=:TARIFA_";

constexpr std::string_view kSelectTiposHab =
    "SELECT TIPOHAB_ FROM TARIFA_AV_TIPOS_HAB WHERE TARIFA_=:TARIFA_";

constexpr std::string_view kSelectRegimenes =
    "SELECT REGIMEN_ FROM TARIFA_AV_REGIMENES WHERE TARIFA_=:TARIFA_";

struct DiaSemana {
    std::string_view columna;
    std::string_view codigo;
};
// Listed in week order from Monday, so ListaDiasSemana keeps that order. The two-letter codes are
// the ones TarifaAplicable compares a night's week day against.
constexpr std::array<DiaSemana, 7> kDiasSemana{{{"LUNES", "LU"},
                                                {"MARTES", "MA"},
                                                {"MIERCOLES", "MI"},
                                                {"JUEVES", "JU"},
                                                {"VIERNES", "VI"},
                                                {"SABADO", "SA"},
                                                {"DOMINGO", "DO"}}};

// Flags hold exactly the capital letter; "s" or "a" do not count.
bool Indicador(const db::Query& q, std::string_view columna, std::string_view si) {
    // A plain string equality: any value other than the exact text, such as "S " with a trailing
    // space, counts as false.
    return q.get<std::string>(columna) == si;
}

void LeerTarifa(db::Transaction& tx, int codigo, TarifaActual& t) {
    db::Query q(tx);
    q.Add(kSelectTarifa);
    q.SetInteger("TARIFA_", codigo);
    q.Open();
    // With no row the rate keeps only its code and default terms, so it stays inactive and
    // TarifaAplicable rejects every night.
    if (q.Eof()) return;
    t.Nombre = q.get<std::string>("TARIFA");
    t.IvaIncluido = Indicador(q, "IVA_INC", "S");
    t.Activa = Indicador(q, "ESTADO", "A");
    // Read as stored; a value below 1 means pricing never turns to an alternative.
    t.Alternativa = q.get<int>("ALTERNATIVA_");
    t.PreciosPersona = Indicador(q, "PRECIOS_PERSONA", "S");
    t.FechaIni = q.FieldByName("FECHA_INI").AsDateTime();
    t.FechaFin = q.FieldByName("FECHA_FIN").AsDateTime();
    t.DtoAntelacion = q.get<double>("DTO_ANTELACION");
    t.DiasAntelacionDto = q.get<int>("DIAS_ANTELACION_DTO");
    t.Reembolsable = Indicador(q, "REEMBOLSABLE", "S");
    t.Deposito = q.get<double>("DEPOSITO_RES");
    t.PlazoAnulacion = q.get<int>("PLAZO_ANULACION_RES");
    t.ImporteAnulacion = q.get<double>("IMPORTE_ANULACION_RES");
}

void LeerRestricciones(db::Transaction& tx, int codigo, TarifaActual& t) {
    db::Query q(tx);
    q.Add(kSelectRestricciones);
    q.SetInteger("TARIFA_", codigo);
    q.Open();
    // Without a restrictions row the week-day list stays empty and every limit stays 0, which
    // restricts nothing.
    if (q.Eof()) return;
    for (const auto& dia : kDiasSemana) {
        if (Indicador(q, dia.columna, "S")) t.ListaDiasSemana.emplace_back(dia.codigo);
    }
    t.DiasAntelacion = q.get<int>("DIAS_ANTELACION");
    t.MinNoches = q.get<int>("MIN_NOCHES");
    t.MaxNoches = q.get<int>("MAX_NOCHES");
    t.MinNinos = q.get<int>("MIN_NINOS");
    t.MaxNinos = q.get<int>("MAX_NINOS");
    t.MinAdultos = q.get<int>("MIN_ADULTOS");
    t.MaxAdultos = q.get<int>("MAX_ADULTOS");
}

std::vector<std::string> LeerCodigos(db::Transaction& tx, std::string_view sql, int codigo,
                                     std::string_view columna) {
    std::vector<std::string> codigos;
    db::Query q(tx);
    q.Add(sql);
    q.SetInteger("TARIFA_", codigo);
    // Each row becomes one code, in the order the database returns them. No rows gives an empty
    // list, which TarifaAplicable treats as covering every code.
    for (q.Open(); !q.Eof(); q.Next()) codigos.push_back(q.get<std::string>(columna));
    return codigos;
}

}  // namespace

void CargarTarifa(db::Transaction& tx, int CodTarifa, TarifaActual& tarifa) {
    // Built aside and swapped in whole, so a failing read leaves the session's rate as it was.
    TarifaActual nueva;
    // Set before reading, so Codigo holds the requested code even when no rate row exists.
    nueva.Codigo = CodTarifa;
    LeerTarifa(tx, CodTarifa, nueva);
    LeerRestricciones(tx, CodTarifa, nueva);
    nueva.ListaTiposHab = LeerCodigos(tx, kSelectTiposHab, CodTarifa, "TIPOHAB_");
    nueva.ListaRegimenes = LeerCodigos(tx, kSelectRegimenes, CodTarifa, "REGIMEN_");
    tarifa = std::move(nueva);
}

}  // namespace vivi::catalog
