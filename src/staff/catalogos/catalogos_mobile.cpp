/*
 * Serves the staff app's pick lists. Each public function pairs one Catalogo (statement, ordering,
 * columns, log text) with a MarcoMobile, and Ejecutar passes both to EjecutarMobile with an empty
 * array to start from. LeerCatalogo appends the ordering to the statement, copies every row's
 * listed columns into a JSON object as strings and logs the count. The frames differ: board types
 * need a permission bit, and the other lists ask only for an access level and keep the incoming
 * error text.
 */
#include "staff/catalogos/catalogos_mobile.h"

#include <string_view>
#include <utility>
#include <vector>

#include "staff/comun/valores_mobile.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {
namespace {

// With no number form here, every value comes out as a code or a text string.
enum class Forma { Codigo, Texto };

struct Columna {
    // Serves both as the column read and as the JSON key, so the two always agree.
    std::string_view nombre;
    Forma forma;
};

// One pick list: its statement, the pairs of each row's object in order, and the two
// parts of its success line around the count.
struct Catalogo {
    std::string_view seleccion;
    // Added to the statement with q.Add, so it holds the ORDER BY clause that fixes the order of
    // the list.
    std::string_view orden;
    std::vector<Columna> columnas;
    std::string_view devueltos;
    std::string_view nombre;
};

// Every row is read, as no condition is added; the count logged is r's size after the rows are
// appended.
void LeerCatalogo(LlamadaMobile& l, const Catalogo& c, http::JsonValue& r) {
    db::Query& q = l.Sql(c.seleccion);
    q.Add(c.orden);
    for (q.Open(); !q.Eof(); q.Next()) {
        http::Json fila = http::Json::object();
        for (const Columna& col : c.columnas) {
            // Only Codigo columns go through CodigoMobile; every other column goes through
            // TextoMobile.
            fila[std::string(col.nombre)] = col.forma == Forma::Codigo ? CodigoMobile(q, col.nombre)
                                                                       : TextoMobile(q, col.nombre);
        }
        r.value.push_back(std::move(fila));
    }
    q.Close();
    l.EscribirLog(
        kInfo, std::string(c.devueltos) + std::to_string(r.value.size()) + std::string(c.nombre));
}

// The lambda captures the catalogue by reference and fills the ArrayVacio() result through
// LeerCatalogo.
http::JsonValue Ejecutar(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
                         const Catalogo& catalogo) {
    return EjecutarMobile(
        ctx, error, marco, ArrayVacio(),
        [&](LlamadaMobile& l, http::JsonValue& r) { LeerCatalogo(l, catalogo, r); });
}

// Needs the consult bit of PREGIMENES; its Simple takes false, unlike the other lists here.
const MarcoMobile kMarcoRegimenes{.acceso = Acceso::A,
                                  .error = ErrorEntrada::Limpiar,
                                  .columna = &TUsuario::PREGIMENES,
                                  .bit = TUsuario::PermisoConsultar,
                                  .rechazo = "No tiene permiso para consultar los regímenes.",
                                  .lanzado = "No tiene permiso para consultar los regímenes.",
                                  .forma = Simple{"Error obteniendo regímenes.", false}};
// The board code REGIMEN_ is read as Texto, not Codigo.
const Catalogo kRegimenes{"SELECT REGIMEN_, REGIMEN, DESAYUNO, COMIDA, CENA FROM REGIMEN",
                          "ORDER BY REGIMEN_ ASC;",
                          {{"REGIMEN_", Forma::Texto},
                           {"REGIMEN", Forma::Texto},
                           {"DESAYUNO", Forma::Texto},
                           {"COMIDA", Forma::Texto},
                           {"CENA", Forma::Texto}},
                          "Devueltos ",
                          " regímenes."};

// Acceso::B with no column or bit, so no permission bit is checked, and the client's error text is
// kept.
const MarcoMobile kMarcoPaises{.acceso = Acceso::B,
                               .error = ErrorEntrada::Conservar,
                               .forma = Simple{"Error obteniendo países: ", true}};
const Catalogo kPaises{"SELECT PAIS_,PAIS FROM PAIS",
                       "ORDER BY PAIS ASC",
                       {{"PAIS_", Forma::Codigo}, {"PAIS", Forma::Texto}},
                       "Devueltos ",
                       " países."};

const MarcoMobile kMarcoAutonomias{.acceso = Acceso::B,
                                   .error = ErrorEntrada::Conservar,
                                   .forma = Simple{"Error obteniendo autonomías: ", true}};
const Catalogo kAutonomias{
    "SELECT AUTONOMIA_,PAIS_,AUTONOMIA FROM AUTONOMIA",
    "ORDER BY AUTONOMIA ASC",
    {{"AUTONOMIA_", Forma::Codigo}, {"PAIS_", Forma::Codigo}, {"AUTONOMIA", Forma::Texto}},
    "Devueltas ",
    " autonomías."};

// Acceso::C, unlike the B of the countries, regions and payment methods.
const MarcoMobile kMarcoProvincias{.acceso = Acceso::C,
                                   .error = ErrorEntrada::Conservar,
                                   .forma = Simple{"Error obteniendo provincias: ", true}};
const Catalogo kProvincias{"SELECT PROVINCIA_,PAIS_,AUTONOMIA_,PROVINCIA FROM PROVINCIA",
                           "ORDER BY PROVINCIA ASC",
                           {{"PROVINCIA_", Forma::Codigo},
                            {"PAIS_", Forma::Codigo},
                            {"AUTONOMIA_", Forma::Codigo},
                            {"PROVINCIA", Forma::Texto}},
                           "Devueltas ",
                           " provincias."};

const MarcoMobile kMarcoFormasPago{.acceso = Acceso::B,
                                   .error = ErrorEntrada::Conservar,
                                   .forma = Simple{"Error obteniendo formas de pago: ", true}};
// Ordered by code, where countries, regions and provinces are ordered by name.
const Catalogo kFormasPago{"SELECT FORMAPAGO_,FORMAPAGO FROM FORMAPAGO",
                           "ORDER BY FORMAPAGO_ ASC",
                           {{"FORMAPAGO_", Forma::Codigo}, {"FORMAPAGO", Forma::Texto}},
                           "Devueltas ",
                           " formas de pago."};

}  // namespace

// Each entry below only pairs its frame with its catalogue.
http::JsonValue GetRegimenesJSONMobile(http::CallContext& ctx, std::string& error) {
    return Ejecutar(ctx, error, kMarcoRegimenes, kRegimenes);
}

http::JsonValue GetPaisesJSONMobile(http::CallContext& ctx, std::string& error) {
    return Ejecutar(ctx, error, kMarcoPaises, kPaises);
}

http::JsonValue GetAutonomiasJSONMobile(http::CallContext& ctx, std::string& error) {
    return Ejecutar(ctx, error, kMarcoAutonomias, kAutonomias);
}

http::JsonValue GetProvinciasJSONMobile(http::CallContext& ctx, std::string& error) {
    return Ejecutar(ctx, error, kMarcoProvincias, kProvincias);
}

http::JsonValue GetFormasPagoMobile(http::CallContext& ctx, std::string& error) {
    return Ejecutar(ctx, error, kMarcoFormasPago, kFormasPago);
}

}  // namespace vivi::staff
