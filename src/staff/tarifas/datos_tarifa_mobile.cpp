/*
 * Answers one rate's data for the staff app through EjecutarMobile, whose frame kMarcoTarifas
 * checks the rates consult right before the body runs. LeerDatosTarifa limits the stay's nights,
 * turns code 0 into the standard rate from CONFIG, and reads the rate's flags. It then branches:
 * an advanced rate gets its periods, its supplement rows and its price rows from
 * TARIFA_AV_PRECIOS; any other rate gets its seasons and its rows from COSTE. Sentencia builds
 * each statement from an array of lines and binds :Tarifa. Filas turns the rows into objects keyed
 * by fixed column lists.
 */
#include "staff/tarifas/datos_tarifa_mobile.h"

#include <string_view>
#include <vector>

#include "catalog/forms/lectura.h"
#include "core/service/limite_noches.h"
#include "core/service/llamada.h"
#include "staff/marco/marco_mobile.h"
#include "staff/tarifas/noches_tarifa.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kTarifaEstandar =
    "SELECT OPTIONVALUE FROM CONFIG WHERE OPTIONNAME='TarifaEstandar'";
// Each array is one statement split into lines. Sentencia passes the first line to Sql and appends
// the rest in order.
constexpr std::string_view kTarifa[] = {"SELECT * FROM TARIFA_VESTORA TH",
                                        "WHERE TH.TARIFA_ = :Tarifa"};
constexpr std::string_view kSuplementos[] = {"SELECT * FROM TARIFA_AV_SUPLEMENTOS TS",
                                             "WHERE TS.TARIFA_ = :Tarifa"};
// The LEFT JOIN keeps price rows that have no matching supplement row for the same rate, period,
// room type and board.
constexpr std::string_view kPreciosAvanzada[] = {
    "SELECT TP.TARIFA_,TP.PERIODO_,TP.TIPOHAB_,TP.REGIMEN_,PRECIO,SUPLETORIO",
    ",USOINDIVIDUAL,CUNA,MASCOTA,TERCERHUESPED,CUARTOHUESPED,NINO",
    "FROM TARIFA_AV_PRECIOS TP",
    "LEFT JOIN TARIFA_AV_SUPLEMENTOS TS ON TP.REGIMEN_=TS.REGIMEN_ ",
    "AND TP.PERIODO_=TS.PERIODO_ ",
    "AND TP.TIPOHAB_=TS.TIPOHAB_",
    "AND TP.TARIFA_=TS.TARIFA_",
    "WHERE TP.TARIFA_= :Tarifa",
};
constexpr std::string_view kPreciosTemporada[] = {
    "SELECT TARIFA_,REGIMEN_,TEMPORADA_,TIPOHAB_,PRECIO,SUPLETORIO,USOINDIVIDUAL,CUNA,MASCOTA,"
    "TERCERHUESPED,CUARTOHUESPED,NINO FROM COSTE C WHERE TARIFA_=:Tarifa",
};

// The keys of each kind of row object, in order; each value is the same-named column.
const std::vector<std::string_view> kClavesSuplemento = {
    "PERIODO_", "REGIMEN_", "TIPOHAB_",      "SUPLETORIO",    "USOINDIVIDUAL",
    "CUNA",     "MASCOTA",  "TERCERHUESPED", "CUARTOHUESPED", "NINO"};
const std::vector<std::string_view> kClavesPrecioAvanzada = {
    "PERIODO_",      "TARIFA_", "REGIMEN_", "TIPOHAB_",      "PRECIO",        "SUPLETORIO",
    "USOINDIVIDUAL", "CUNA",    "MASCOTA",  "TERCERHUESPED", "CUARTOHUESPED", "NINO"};
const std::vector<std::string_view> kClavesPrecioTemporada = {
    "TEMPORADA_",    "TARIFA_", "REGIMEN_", "TIPOHAB_",      "PRECIO",        "SUPLETORIO",
    "USOINDIVIDUAL", "CUNA",    "MASCOTA",  "TERCERHUESPED", "CUARTOHUESPED", "NINO"};

// The frame refuses callers whose PTARIFAS column lacks the PermisoConsultar bit, with the message
// shown.
const MarcoMobile kMarcoTarifas{.acceso = Acceso::A,
                                .error = ErrorEntrada::Limpiar,
                                .columna = &TUsuario::PTARIFAS,
                                .bit = TUsuario::PermisoConsultar,
                                .rechazo = "No tiene permiso para consultar las tarifas",
                                .lanzado = "No tiene permiso para consultar las tarifas",
                                .forma = Simple{"Error obteniendo tarifas.", false}};

template <std::size_t N>
db::Query& Sentencia(LlamadaMobile& l, const std::string_view (&lineas)[N], int tarifa) {
    db::Query& q = l.Sql(lineas[0]);
    for (std::size_t i = 1; i < N; ++i) q.Add(lineas[i]);
    q.SetInteger("Tarifa", tarifa);
    return q;
}

// 0 stands for the hotel's standard rate; without a usable one the call fails.
int CodigoTarifa(LlamadaMobile& l, int codTarifa) {
    // Any nonzero code, negative ones included, passes through without a lookup.
    if (codTarifa != 0) return codTarifa;
    db::Query& q = l.Sql(kTarifaEstandar);
    q.Open();
    if (q.Eof()) throw ErrorMobile("Sin tarifa estándar");
    // The value is read before Close, while the row is still current. An OPTIONVALUE of "12" gives
    // rate 12.
    const int codigo = catalog::LeerEntero(q.FieldByName("OPTIONVALUE").AsString());
    q.Close();
    // A stored value that reads as 0 is refused the same way as a missing row.
    if (codigo == 0) throw ErrorMobile("Sin tarifa estándar");
    return codigo;
}

struct Indicadores {
    bool avanzada = false;
    bool iva_incluido = false;
};

// Only an exact "S" sets a flag; a code without a rate row is a season rate without VAT.
Indicadores LeerIndicadores(LlamadaMobile& l, int tarifa) {
    db::Query& q = Sentencia(l, kTarifa, tarifa);
    q.Open();
    Indicadores r;
    if (!q.Eof()) {
        // Only an exact "S" counts; "s" or "SI" leave the flag false.
        r.avanzada = q.FieldByName("AVANZADA").AsString() == "S";
        r.iva_incluido = q.FieldByName("IVA_INC").AsString() == "S";
    }
    q.Close();
    return r;
}

// One object per row of the open statement, the columns' texts under their names.
http::Json Filas(db::Query& q, const std::vector<std::string_view>& claves) {
    http::Json filas = http::Json::array();
    // Filas opens the statement itself, so callers hand it over unopened. An empty result gives an
    // empty array.
    for (q.Open(); !q.Eof(); q.Next()) {
        http::Json fila = http::Json::object();
        for (std::string_view c : claves) fila[std::string(c)] = q.FieldByName(c).AsString();
        filas.push_back(std::move(fila));
    }
    q.Close();
    return filas;
}

// The rate's code as its price rows hold it; empty when it has none.
std::string CodigoDePrecios(const http::Json& precios) {
    // The code is taken from the first price row. A rate without price rows answers "" here even
    // though its code is known.
    return precios.empty() ? std::string() : precios.front()["TARIFA_"].get<std::string>();
}

std::string_view Indicador(bool valor) { return valor ? "S" : "N"; }

http::Json Avanzada(LlamadaMobile& l, int tarifa, const Indicadores& ind,
                    const std::vector<int>& noches) {
    // Both period texts are built before any rows are read. The two calls differ only in the last
    // flag, and their results go under PERIODOS and PERIODOS_SUPLEMENTOS.
    std::string periodos = PeriodosNoches(l, tarifa, noches, true);
    std::string periodos_suplementos = PeriodosNoches(l, tarifa, noches, false);
    http::Json suplementos = Filas(Sentencia(l, kSuplementos, tarifa), kClavesSuplemento);
    http::Json precios = Filas(Sentencia(l, kPreciosAvanzada, tarifa), kClavesPrecioAvanzada);
    http::Json r = http::Json::object();
    r["TARIFA_"] = CodigoDePrecios(precios);
    // This branch runs only when the rate's flag was "S", so the value is fixed.
    r["AVANZADA"] = "S";
    r["IVA_INC"] = Indicador(ind.iva_incluido);
    r["PERIODOS"] = std::move(periodos);
    r["PERIODOS_SUPLEMENTOS"] = std::move(periodos_suplementos);
    r["TARIFAS"] = std::move(precios);
    r["SUPLEMENTOS"] = std::move(suplementos);
    return r;
}

http::Json PorTemporadas(LlamadaMobile& l, int tarifa, const Indicadores& ind,
                         const std::vector<int>& noches) {
    // The seasons are found from the nights alone; the rate code is not passed.
    std::string temporadas = TemporadasNoches(l, noches);
    http::Json precios = Filas(Sentencia(l, kPreciosTemporada, tarifa), kClavesPrecioTemporada);
    http::Json r = http::Json::object();
    r["TARIFA_"] = CodigoDePrecios(precios);
    r["AVANZADA"] = "N";
    r["IVA_INC"] = Indicador(ind.iva_incluido);
    r["TARIFAS"] = std::move(precios);
    r["TEMPORADAS"] = std::move(temporadas);
    return r;
}

// The object is given its pairs only once everything is read: a failure leaves it empty.
void LeerDatosTarifa(LlamadaMobile& l, int codTarifa, TDateTime entrada, TDateTime salida,
                     http::JsonValue& r) {
    // The nights are limited before any statement runs, using the service's ini.
    LimitarNochesConsulta(LlamadaDe(l.Ctx()).Ini(), entrada, salida);
    const int tarifa = CodigoTarifa(l, codTarifa);
    const Indicadores ind = LeerIndicadores(l, tarifa);
    const std::vector<int> noches = NochesEstancia(entrada, salida);
    http::Json datos =
        ind.avanzada ? Avanzada(l, tarifa, ind, noches) : PorTemporadas(l, tarifa, ind, noches);
    // The count is taken before the move, because datos must not be read once it has been moved
    // into the reply.
    const std::size_t n = datos["TARIFAS"].size();
    r.value = std::move(datos);
    l.EscribirLog(kInfo, "Devueltas " + std::to_string(n) + " tarifas.");
}

}  // namespace

http::JsonValue GetDatosTarifaJSONMobile(http::CallContext& ctx, int codTarifa,
                                         http::DateTimeArg FEntrada, http::DateTimeArg FSalida,
                                         std::string& error) {
    // ObjetoVacio is the reply's starting value, so a failed call answers an empty object.
    return EjecutarMobile(ctx, error, kMarcoTarifas, ObjetoVacio(),
                          [&](LlamadaMobile& l, http::JsonValue& r) {
                              LeerDatosTarifa(l, codTarifa, FEntrada.value, FSalida.value, r);
                          });
}

}  // namespace vivi::staff
