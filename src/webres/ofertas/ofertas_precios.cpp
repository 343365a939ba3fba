/*
 * Answers the priced offers for a stay as JSON. Free-room counts choose the room types first.
 * Ofertar then writes one group per web rate, holding the rate's data and, for each board type the
 * rate allows, a group with the board and one entry per allowed offered type: its values, free
 * rooms and prices. Oferta carries the transaction, stay, booking date, VAT flag and the price
 * queries every combination shares. Both entry points answer an empty string when nothing is free.
 */
#include "webres/ofertas/ofertas_precios.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/forms/lectura.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/datos_tarifa.h"
#include "catalog/tarifas/precio_estancia.h"
#include "catalog/tipos_habitacion.h"
#include "core/db/query.h"
#include "core/service/limite_noches.h"
#include "core/service/llamada.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"
#include "webres/disponibilidad/tipos_habitacion_libres.h"

namespace vivi::webres {
namespace {

using catalog::ArrayJSON;
using catalog::FormatoNumeros;
using catalog::ObjetoJSON;

// Amounts are written with the call's own separator.
constexpr FormatoNumeros kFormato{};

// The same selection and order as the web rate list and the board-type list.
constexpr std::string_view kTarifasWeb =
    "SELECT TARIFA_ FROM TARIFA_VESTORA WHERE AVANZADA='S' AND VISIBLE_WEB='S' "
    "ORDER BY TARIFA_ ASC";
// Columns are read into a Regimen by index through kColumnasRegimen and written under
// kClavesRegimen at the same index, so REGIMEN is output as NOMBRE_REGIMEN. Both lists must keep
// the five-entry order of Regimen.
constexpr std::string_view kRegimenes =
    "SELECT REGIMEN_, REGIMEN, DESAYUNO, COMIDA, CENA FROM REGIMEN ORDER BY REGIMEN_ ASC";
constexpr std::string_view kClavesRegimen[] = {"REGIMEN_", "NOMBRE_REGIMEN", "DESAYUNO", "COMIDA",
                                               "CENA"};
constexpr std::string_view kColumnasRegimen[] = {"REGIMEN_", "REGIMEN", "DESAYUNO", "COMIDA",
                                                 "CENA"};
using Regimen = std::array<std::string, 5>;

constexpr std::string_view kTipoHabitacion[] = {
    "SELECT DESCRIPCION, TIPO_CAMA, ADMITE_SUPLETORIO, ADMITE_USOIND, ADMITE_CUNA, "
    "ADMITE_MASCOTA, ADMITE_TERCERH, ADMITE_CUARTOH, ADMITE_NINO, ADMITE_MAX_NINOS ",
    "FROM TIPOHAB WHERE TIPOHAB_=:TipoHabitacion_",
};
// These nine columns fill slots 1 to 9 of the values in this order. Slot 0 holds the type code,
// and slot 10 holds ADMITE_MAX_NINOS, which is read separately as an integer.
constexpr std::string_view kColumnasTipoHabitacion[] = {
    "DESCRIPCION",    "TIPO_CAMA",      "ADMITE_SUPLETORIO", "ADMITE_USOIND", "ADMITE_CUNA",
    "ADMITE_MASCOTA", "ADMITE_TERCERH", "ADMITE_CUARTOH",    "ADMITE_NINO",
};

// A room type to offer with its free rooms for the stay.
struct TipoOfrecido {
    // The type code sits at index 0; it is matched against the rate's list and used for pricing.
    ValoresTipoHabitacion valores;
    int libres = 0;
};

std::vector<int> CodigosTarifasWeb(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kTarifasWeb);
    std::vector<int> codigos;
    for (q.Open(); !q.Eof(); q.Next()) codigos.push_back(q.FieldByName("TARIFA_").AsInteger());
    return codigos;
}

std::vector<Regimen> Regimenes(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kRegimenes);
    std::vector<Regimen> regimenes;
    for (q.Open(); !q.Eof(); q.Next()) {
        Regimen r;
        for (size_t i = 0; i < r.size(); ++i) r[i] = q.FieldByName(kColumnasRegimen[i]).AsString();
        regimenes.push_back(std::move(r));
    }
    return regimenes;
}

// The type's values from TIPOHAB: empty texts and "0" when it has no row of that code.
ValoresTipoHabitacion ValoresDeTipo(db::Transaction& tx, const std::string& tipo) {
    ValoresTipoHabitacion v;
    // Defaults for a code without a row: only the code and a maximum of children of "0" are set,
    // and the rest stays empty.
    v[0] = tipo;
    v[10] = "0";
    db::Query q(tx);
    for (std::string_view l : kTipoHabitacion) q.Add(l);
    q.SetString("TipoHabitacion_", tipo);
    q.Open();
    if (q.Eof()) return v;
    for (size_t i = 0; i < std::size(kColumnasTipoHabitacion); ++i)
        v[i + 1] = q.FieldByName(kColumnasTipoHabitacion[i]).AsString();
    // Written back as decimal text, so the slot always holds a number string.
    v[10] = std::to_string(q.FieldByName("ADMITE_MAX_NINOS").AsInteger());
    return v;
}

// An empty list allows every code; codes compare exactly, letter case included.
bool Permitido(const std::vector<std::string>& lista, const std::string& codigo) {
    // For example, a list holding "MP" allows "MP" but not "mp".
    return lista.empty() || std::find(lista.begin(), lista.end(), codigo) != lista.end();
}

ObjetoJSON ObjetoRegimen(const Regimen& r) {
    ObjetoJSON o(kFormato);
    for (size_t i = 0; i < r.size(); ++i) o.Texto(kClavesRegimen[i], r[i]);
    return o;
}

// What one call needs to price every combination, its statements prepared once.
struct Oferta {
    Oferta(db::Transaction& tx, TDateTime entrada, TDateTime salida, TDateTime fecha_reserva,
           bool con_iva)
        : tx(tx),
          consultas(tx),
          entrada(entrada),
          salida(salida),
          fecha_reserva(fecha_reserva),
          con_iva(con_iva) {}

    db::Transaction& tx;
    catalog::ConsultasPrecio consultas;
    TDateTime entrada, salida, fecha_reserva;
    bool con_iva;
};

// The amounts as the price methods show them, to the cent, then in the JSON form.
ObjetoJSON ObjetoPrecios(Oferta& o, const catalog::TarifaActual& tarifa, const std::string& tipo,
                         const std::string& regimen) {
    // Every combination is priced over the call's whole stay and booking date; only the type and
    // the board change.
    const catalog::EstanciaTarifa estancia{tipo, regimen, o.entrada,      o.salida,
                                           1,    1,       o.fecha_reserva};
    catalog::PreciosDetalle precios =
        catalog::CalcularPrecioDetalle(o.consultas, tarifa, estancia, o.con_iva);
    constexpr FormatoNumeros kPunto{'.'};
    // Each amount is formatted to two decimals with '.' and read back, so the JSON carries the
    // cent value the text form shows, whatever the call's separator.
    for (double& importe : precios.importes)
        importe = catalog::LeerImporte(catalog::FormatoImporteRegistro(importe, kPunto), kPunto);
    return catalog::ObjetoPreciosDetalle(precios, kFormato);
}

ArrayJSON GrupoTipo(Oferta& o, const catalog::TarifaActual& tarifa, const std::string& regimen,
                    const TipoOfrecido& tipo) {
    ObjetoJSON valores(kFormato);
    for (size_t i = 0; i < tipo.valores.size(); ++i)
        valores.Texto(kClavesTipoHabitacion[i], tipo.valores[i]);
    ObjetoJSON disponibilidad(kFormato);
    disponibilidad.Entero("DISPONIBILIDAD", tipo.libres);
    ArrayJSON grupo;
    // Every type entry is this three-element array: values, availability, prices.
    grupo.Agregar(std::move(valores))
        .Agregar(std::move(disponibilidad))
        .Agregar(ObjetoPrecios(o, tarifa, tipo.valores[0], regimen));
    return grupo;
}

// `tipos` have free rooms already; each rate adds the ones it allows.
std::string Ofertar(Oferta& o, const std::vector<TipoOfrecido>& tipos) {
    // Rates and boards are read once and reused for every combination.
    const std::vector<int> codigos = CodigosTarifasWeb(o.tx);
    const std::vector<Regimen> regimenes = Regimenes(o.tx);
    catalog::RespuestaJSON respuesta("PRECIOS_TARIFA_REG_TIPOHAB");
    catalog::TarifaActual tarifa;
    for (int codigo : codigos) {
        // Codes of 0 or below are skipped and add no group.
        if (codigo <= 0) continue;
        catalog::CargarTarifa(o.tx, codigo, tarifa);
        ArrayJSON grupo_tarifa;
        grupo_tarifa.Agregar(catalog::ObjetoDatosTarifa(codigo, tarifa, kFormato));
        for (const Regimen& regimen : regimenes) {
            // regimen[0] is the REGIMEN_ code. A board whose types all fail the rate's list still
            // gets a group holding only its board object; likewise, a rate with no allowed board
            // keeps just its data.
            if (!Permitido(tarifa.ListaRegimenes, regimen[0])) continue;
            ArrayJSON grupo_regimen;
            grupo_regimen.Agregar(ObjetoRegimen(regimen));
            for (const TipoOfrecido& tipo : tipos) {
                if (!Permitido(tarifa.ListaTiposHab, tipo.valores[0])) continue;
                grupo_regimen.Agregar(GrupoTipo(o, tarifa, regimen[0], tipo));
            }
            grupo_tarifa.Agregar(std::move(grupo_regimen));
        }
        respuesta.Agregar(std::move(grupo_tarifa));
    }
    return respuesta.Str();
}

}  // namespace

std::string GetHabsLibresPreciosJSON(http::CallContext& ctx, http::DateTimeArg FEntrada,
                                     http::DateTimeArg FSalida, http::DateTimeArg FechaReserva,
                                     bool ConIVA) {
    Llamada& l = LlamadaDe(ctx);
    LimitarNochesConsulta(l.Ini(), FEntrada.value, FSalida.value);
    db::Transaction& tx = l.Tx();
    const Estancia estancia{FEntrada.value, FSalida.value};
    // Counted over all rooms first, with no type or room given. Zero or fewer free rooms answers
    // an empty string without reading any rates.
    if (ContarHabitacionesLibres(tx, l.Ini(), {estancia, std::nullopt, std::nullopt}) <= 0)
        return "";
    std::vector<TipoOfrecido> tipos;
    // Each web type is counted on its own. Types with no free room are left out, and the rest move
    // their values into `tipos`.
    for (ValoresTipoHabitacion& valores : catalog::TiposHabitacionWeb(l)) {
        const int libres = ContarHabitacionesLibres(tx, l.Ini(), {estancia, valores[0], {}});
        if (libres > 0) tipos.push_back({std::move(valores), libres});
    }
    // The stay's dates and booking date are the same for every price, so one Oferta serves the
    // whole answer.
    Oferta oferta(tx, FEntrada.value, FSalida.value, FechaReserva.value, ConIVA);
    return Ofertar(oferta, tipos);
}

std::string GetHabsLibresPreciosPorTipoJSON(http::CallContext& ctx, const std::string& TipoHab,
                                            http::DateTimeArg FEntrada, http::DateTimeArg FSalida,
                                            http::DateTimeArg FechaReserva, bool ConIVA) {
    Llamada& l = LlamadaDe(ctx);
    LimitarNochesConsulta(l.Ini(), FEntrada.value, FSalida.value);
    db::Transaction& tx = l.Tx();
    // `TipoHab` is counted and priced as given, whether or not it is among the web types.
    const int libres =
        ContarHabitacionesLibres(tx, l.Ini(), {{FEntrada.value, FSalida.value}, TipoHab, {}});
    if (libres <= 0) return "";
    // Values are read straight from TIPOHAB, not from the web type list.
    const std::vector<TipoOfrecido> tipos = {{ValoresDeTipo(tx, TipoHab), libres}};
    Oferta oferta(tx, FEntrada.value, FSalida.value, FechaReserva.value, ConIVA);
    return Ofertar(oferta, tipos);
}

}  // namespace vivi::webres
