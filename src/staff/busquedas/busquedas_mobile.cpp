/*
 * Serves the staff app's customer and agency searches. Each public entry pairs a fixed Busqueda
 * (statement, condition, columns to copy, log text) with a MarcoMobile (access level, permission,
 * error handling), and Ejecutar hands both to EjecutarMobile with an empty array to start from.
 * Buscar binds the pattern between "%" wildcards, turns each row into a JSON object whose keys
 * come from the Par list, formats each value by its Forma, and logs how many objects the result
 * holds.
 */
#include "staff/busquedas/busquedas_mobile.h"

#include <string_view>
#include <vector>

#include "staff/comun/valores_mobile.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {
namespace {

// The pattern is a bound parameter, never part of the statement's text.
constexpr std::string_view kBuscarClientes =
    "SELECT CLIENTE_, NOMBRE,APELLIDO1,APELLIDO2,TARIFA_,DTO_ESTANCIA,DTO_SUPLEMENTOS,"
    "DTO_GASTOS,TLFFIJO,TLFMOVIL,EMAIL FROM CLIENTE C";
// Appended after the SELECT by q.Add; the name parts are joined with single spaces, so one pattern
// can span them, as "ANA GARCIA" matches a customer named Ana whose first surname is García.
constexpr std::string_view kCondicionClientes =
    "WHERE upper(C.NOMBRE)||' '||upper(C.APELLIDO1)||' '||upper(C.APELLIDO2) LIKE :patron";
constexpr std::string_view kBuscarAgencias =
    "SELECT AGENCIA_, NOMBRE, TARIFA_,DTO_ESTANCIA,DTO_SUPLEMENTOS,DTO_GASTOS FROM AGENCIA A";
// Agencies match on code and name joined by a space, so a pattern can hit either part.
constexpr std::string_view kCondicionAgencias =
    "WHERE upper(A.AGENCIA_)||' '||upper(A.NOMBRE) LIKE :patron";

// Picks which helper turns a column into its string: CodigoMobile, NumeroMobile or TextoMobile.
enum class Forma { Codigo, Texto, Numero };

// clave is the JSON key and columna the column read; they differ only for the customer's email,
// rate and discounts, which gain a "_CLIENTE" suffix in the answer.
struct Par {
    std::string_view clave;
    std::string_view columna;
    Forma forma;
};

struct Busqueda {
    std::string_view seleccion;
    std::string_view condicion;
    std::vector<Par> pares;
    std::string_view devueltos;  // success line, before and after the count
    std::string_view nombre;
};

// The keys come out in this order; the log reads, for three rows, "Devueltos 3 clientes."
const Busqueda kClientes{kBuscarClientes,
                         kCondicionClientes,
                         {{"CLIENTE_", "CLIENTE_", Forma::Codigo},
                          {"NOMBRE", "NOMBRE", Forma::Texto},
                          {"APELLIDO1", "APELLIDO1", Forma::Texto},
                          {"APELLIDO2", "APELLIDO2", Forma::Texto},
                          {"TLFFIJO", "TLFFIJO", Forma::Texto},
                          {"TLFMOVIL", "TLFMOVIL", Forma::Texto},
                          {"EMAIL_CLIENTE", "EMAIL", Forma::Texto},
                          {"TARIFA_CLIENTE", "TARIFA_", Forma::Texto},
                          {"DTO_ESTANCIA_CLIENTE", "DTO_ESTANCIA", Forma::Numero},
                          {"DTO_SUPLEMENTOS_CLIENTE", "DTO_SUPLEMENTOS", Forma::Numero},
                          {"DTO_GASTOS_CLIENTE", "DTO_GASTOS", Forma::Numero}},
                         "Devueltos ",
                         " clientes."};

// Agencies keep each column's name as its key; the log reads, for instance, "Devueltas 2
// agencias."
const Busqueda kAgencias{kBuscarAgencias,
                         kCondicionAgencias,
                         {{"AGENCIA_", "AGENCIA_", Forma::Codigo},
                          {"NOMBRE", "NOMBRE", Forma::Texto},
                          {"TARIFA_", "TARIFA_", Forma::Texto},
                          {"DTO_ESTANCIA", "DTO_ESTANCIA", Forma::Numero},
                          {"DTO_GASTOS", "DTO_GASTOS", Forma::Numero},
                          {"DTO_SUPLEMENTOS", "DTO_SUPLEMENTOS", Forma::Numero}},
                         "Devueltas ",
                         " agencias."};

// Needs the consult bit of PCLIENTES, and the failure text is followed by detail, as the true in
// Simple marks.
const MarcoMobile kMarcoClientes{.acceso = Acceso::A,
                                 .error = ErrorEntrada::Limpiar,
                                 .columna = &TUsuario::PCLIENTES,
                                 .bit = TUsuario::PermisoConsultar,
                                 .rechazo = "No tiene permiso para consultar los clientes.",
                                 .lanzado = "No tiene permiso para consultar los clientes.",
                                 .forma = Simple{"Error obteniendo clientes: ", true}};
// The same checks as for customers, on the PAGENCIAS column.
const MarcoMobile kMarcoAgencias{.acceso = Acceso::A,
                                 .error = ErrorEntrada::Limpiar,
                                 .columna = &TUsuario::PAGENCIAS,
                                 .bit = TUsuario::PermisoConsultar,
                                 .rechazo = "No tiene permiso para consultar las agencias.",
                                 .lanzado = "No tiene permiso para consultar las agencias",
                                 .forma = Simple{"Error obteniendo agencias: ", true}};

// Only a to z: accented letters are left for the database's own upper case to match.
std::string MayusculasAscii(std::string texto) {
    // Only ASCII letters change, so "josé" becomes "JOSé" and the final letter is left for the
    // database's own upper-casing to match.
    for (char& c : texto) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return texto;
}

// Texto breaks out of the switch to the shared return, so any value not listed also reads as text.
std::string Valor(const db::Query& q, const Par& par) {
    switch (par.forma) {
        case Forma::Codigo:
            return CodigoMobile(q, par.columna);
        case Forma::Numero:
            return NumeroMobile(q, par.columna);
        case Forma::Texto:
            break;
    }
    return TextoMobile(q, par.columna);
}

// Rows are appended to r, and the count logged is r's full size once the loop ends.
void Buscar(LlamadaMobile& l, const Busqueda& b, const std::string& patron, http::JsonValue& r) {
    db::Query& q = l.Sql(b.seleccion);
    q.Add(b.condicion);
    // A pattern "ana" is bound as "%ANA%"; an empty one gives "%%", which LIKE matches against any
    // non-null text.
    q.SetString("patron", "%" + MayusculasAscii(patron) + "%");
    for (q.Open(); !q.Eof(); q.Next()) {
        http::Json fila = http::Json::object();
        for (const Par& par : b.pares) fila[std::string(par.clave)] = Valor(q, par);
        r.value.push_back(std::move(fila));
    }
    q.Close();
    l.EscribirLog(
        kInfo, std::string(b.devueltos) + std::to_string(r.value.size()) + std::string(b.nombre));
}

// ArrayVacio() is the starting result given to EjecutarMobile; the lambda fills it by reference
// through Buscar.
http::JsonValue Ejecutar(http::CallContext& ctx, const std::string& patron, std::string& error,
                         const MarcoMobile& marco, const Busqueda& busqueda) {
    return EjecutarMobile(
        ctx, error, marco, ArrayVacio(),
        [&](LlamadaMobile& l, http::JsonValue& r) { Buscar(l, busqueda, patron, r); });
}

}  // namespace

http::JsonValue getClientesJSON(http::CallContext& ctx, const std::string& patron,
                                std::string& error) {
    // Pairs the customer permission frame with the customer statement and columns.
    return Ejecutar(ctx, patron, error, kMarcoClientes, kClientes);
}

http::JsonValue getAgenciasJSON(http::CallContext& ctx, const std::string& patron,
                                std::string& error) {
    // The same path as the customer search, with the agency frame and columns.
    return Ejecutar(ctx, patron, error, kMarcoAgencias, kAgencias);
}

}  // namespace vivi::staff
