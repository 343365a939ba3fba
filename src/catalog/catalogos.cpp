/*
 * Serves the hotel's reference lists, each described by a Catalogo holding its statement, its JSON
 * root key and its column table. Lista and ListaJSON run the same statement in the call's
 * transaction and walk the columns in table order. One writes a text record per row, the other a
 * JSON object per row under the root key. Adding a list takes a statement, a column array and a
 * Catalogo constant, plus a pair of one-line methods. GetHabitaciones reuses Lista and joins its
 * lines with commas.
 */
#include "catalog/catalogos.h"

#include <span>
#include <string_view>
#include <vector>

#include "catalog/forms/registro_texto.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/sentencias_catalogo.h"
#include "core/db/query.h"
#include "core/service/llamada.h"

namespace vivi::catalog {
namespace {

// nombre must match the select list, since each value is looked up with FieldByName.
struct Columna {
    std::string_view nombre;  // in the select list
    std::string_view clave;   // in the JSON twin
    // Only ListaJSON reads this flag; Lista writes every column as text.
    bool entera;              // the twin rewrites it as a decimal integer
};

// One reference list: its statement, the columns of its record in order, and the top
// key of its JSON twin.
struct Catalogo {
    std::string_view sql;
    std::string_view claveRaiz;
    // A span over a constexpr array, which lives for the whole program.
    std::span<const Columna> columnas;
};

using sentencias::kSelectRegimenes;
// No column here is an integer in JSON, so REGIMEN_ stays a string there. REGIMEN is renamed
// NOMBRE_REGIMEN.
constexpr Columna kColumnasRegimenes[] = {
    {"REGIMEN_", "REGIMEN_", false}, {"REGIMEN", "NOMBRE_REGIMEN", false},
    {"DESAYUNO", "DESAYUNO", false}, {"COMIDA", "COMIDA", false},
    {"CENA", "CENA", false},
};
constexpr Catalogo kRegimenes{kSelectRegimenes, "REGIMENES", kColumnasRegimenes};

constexpr std::string_view kSelectTarifasWeb =
    "SELECT TARIFA_, TARIFA FROM TARIFA_VESTORA\n"
    "WHERE AVANZADA='S' AND VISIBLE_WEB='S'\n"
    "ORDER BY TARIFA_ ASC;";
// TARIFA_ becomes a JSON integer but stays text in the record list.
constexpr Columna kColumnasTarifasWeb[] = {
    {"TARIFA_", "TARIFA_", true},
    {"TARIFA", "NOMBRE_TARIFA", false},
};
constexpr Catalogo kTarifasWeb{kSelectTarifasWeb, "TARIFAS", kColumnasTarifasWeb};

constexpr std::string_view kSelectPaises =
    "SELECT PAIS_, PAIS FROM PAIS\n"
    "ORDER BY PAIS_ ASC;";
constexpr Columna kColumnasPaises[] = {
    {"PAIS_", "CODIGO_PAIS", true},
    {"PAIS", "NOMBRE_PAIS", false},
};
constexpr Catalogo kPaises{kSelectPaises, "PAISES", kColumnasPaises};

constexpr std::string_view kSelectProvincias =
    "SELECT PROVINCIA_, PROVINCIA FROM PROVINCIA\n"
    "ORDER BY PROVINCIA_ ASC;";
constexpr Columna kColumnasProvincias[] = {
    {"PROVINCIA_", "CODIGO_PROVINCIA", true},
    {"PROVINCIA", "NOMBRE_PROVINCIA", false},
};
constexpr Catalogo kProvincias{kSelectProvincias, "PROVINCIAS", kColumnasProvincias};

constexpr std::string_view kSelectAutonomias =
    "SELECT AUTONOMIA_, AUTONOMIA FROM AUTONOMIA\n"
    "ORDER BY AUTONOMIA_ ASC;";
constexpr Columna kColumnasAutonomias[] = {
    {"AUTONOMIA_", "CODIGO_AUTONOMIA", true},
    {"AUTONOMIA", "NOMBRE_AUTONOMIA", false},
};
constexpr Catalogo kAutonomias{kSelectAutonomias, "AUTONOMIAS", kColumnasAutonomias};

constexpr std::string_view kSelectFormasPago =
    "SELECT FORMAPAGO_, FORMAPAGO FROM FORMAPAGO \n"
    "WHERE NUMEROVTOS = 0 AND TIPOIMPORTE='I'\n"
    "ORDER BY FORMAPAGO_ ASC;";
constexpr Columna kColumnasFormasPago[] = {
    {"FORMAPAGO_", "FORMA_PAGO", true},
    {"FORMAPAGO", "DESCRIPCION", false},
};
constexpr Catalogo kFormasPago{kSelectFormasPago, "FORMAS_PAGO", kColumnasFormasPago};

constexpr std::string_view kSelectHabitaciones =
    "SELECT HABITACION_ FROM HABITACION ORDER BY HABITACION_ ASC;";
// The code is not marked as an integer, so room codes stay strings in JSON.
constexpr Columna kColumnasHabitaciones[] = {{"HABITACION_", "HABITACION_", false}};
constexpr Catalogo kHabitaciones{kSelectHabitaciones, "HABITACIONES", kColumnasHabitaciones};

// Every column, codes included, as the text the database gives.
http::StringList Lista(http::CallContext& ctx, const Catalogo& catalogo) {
    db::Query q(LlamadaDe(ctx).Tx());
    q.Add(catalogo.sql);
    http::StringList lista;
    for (q.Open(); !q.Eof(); q.Next()) {
        // A new record per row, so no value carries over from the previous row.
        RegistroTexto registro{FormatoNumeros{}};
        for (const Columna& c : catalogo.columnas)
            registro.Texto(q.FieldByName(c.nombre).AsString());
        lista.lines.push_back(registro.Str());
    }
    return lista;
}

// Built from the columns themselves, so a value holding "--" stays in its own key.
std::string ListaJSON(http::CallContext& ctx, const Catalogo& catalogo) {
    db::Query q(LlamadaDe(ctx).Tx());
    q.Add(catalogo.sql);
    // The root key wraps the whole array, for example "PAISES" for kPaises.
    RespuestaJSON respuesta{std::string(catalogo.claveRaiz)};
    for (q.Open(); !q.Eof(); q.Next()) {
        ObjetoJSON objeto{FormatoNumeros{}};
        for (const Columna& c : catalogo.columnas) {
            const db::Field campo = q.FieldByName(c.nombre);
            if (c.entera) {
                objeto.Entero(c.clave, campo.AsInt64());  // NULL gives 0
            } else {
                objeto.Texto(c.clave, campo.AsString());  // NULL gives ""
            }
        }
        respuesta.Agregar(std::move(objeto));
    }
    return respuesta.Str();
}

}  // namespace

// Each pair shares one Catalogo, so a list and its JSON twin always come from the same statement
// and columns.
http::StringList GetRegimenes(http::CallContext& ctx) { return Lista(ctx, kRegimenes); }
std::string GetRegimenesJSON(http::CallContext& ctx) { return ListaJSON(ctx, kRegimenes); }

http::StringList GetTarifasWeb(http::CallContext& ctx) { return Lista(ctx, kTarifasWeb); }
std::string GetTarifasWebJSON(http::CallContext& ctx) { return ListaJSON(ctx, kTarifasWeb); }

http::StringList GetPaises(http::CallContext& ctx) { return Lista(ctx, kPaises); }
std::string GetPaisesJSON(http::CallContext& ctx) { return ListaJSON(ctx, kPaises); }

http::StringList GetProvincias(http::CallContext& ctx) { return Lista(ctx, kProvincias); }
std::string GetProvinciasJSON(http::CallContext& ctx) { return ListaJSON(ctx, kProvincias); }

http::StringList GetAutonomias(http::CallContext& ctx) { return Lista(ctx, kAutonomias); }
std::string GetAutonomiasJSON(http::CallContext& ctx) { return ListaJSON(ctx, kAutonomias); }

http::StringList GetFormasPago(http::CallContext& ctx) { return Lista(ctx, kFormasPago); }
std::string GetFormasPagoJSON(http::CallContext& ctx) { return ListaJSON(ctx, kFormasPago); }

std::string GetHabitaciones(http::CallContext& ctx) {
    // For the one-column room catalog, each line of Lista stands for one room in code order. Three
    // lines A, B and C give "A,B,C", and no rows give "".
    const std::vector<std::string> codigos = Lista(ctx, kHabitaciones).lines;
    std::string texto;
    for (size_t i = 0; i < codigos.size(); ++i) {
        if (i > 0) texto += ',';
        texto += codigos[i];
    }
    return texto;
}

std::string GetHabitacionesJSON(http::CallContext& ctx) { return ListaJSON(ctx, kHabitaciones); }

}  // namespace vivi::catalog
