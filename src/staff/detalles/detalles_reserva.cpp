/*
 * Builds the reservation editor's object for one reservation inside EjecutarMobile. Detalles opens
 * the header row, with the customer and agency joined, and copies the header keys. It then adds
 * DEPOSITOS, CLIENTE, AGENCIA and HABITACIONES. The rooms are walked on the query from l.Sql,
 * while a second query on the same transaction serves first the deposits and then each room's day
 * prices. Key-to-column tables drive the copying, and TextoColumnaPunto and TextoFloatPunto write
 * every number with ".". kMarcoDetalles supplies the permission check and the log texts.
 */
#include "staff/detalles/detalles_reserva.h"

#include <span>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/db/query.h"
#include "staff/detalles/textos_punto.h"
#include "staff/marco/marco_mobile.h"

namespace vivi::staff {
namespace {

// Gates the call on the modify bit of PRESERVAS, the same right the reservation editor needs, with
// the rejection text the app shows.
const MarcoMobile kMarcoDetalles{
    .acceso = Acceso::A,
    .error = ErrorEntrada::Limpiar,
    .columna = &TUsuario::PRESERVAS,
    .bit = TUsuario::PermisoModificar,
    .rechazo = "No tiene permiso para editar reservas",
    .lanzado = "No tiene permiso para editar reservas",
    .forma = Anidado{
        "Vestora Mobile. Error creando sesión al obtener información acerca de la reserva: ",
        "Vestora Mobile. Error obteniendo detalle reserva: ",
        "Vestora Mobile. Error obteniendo detalle reserva:\n"}};

// The customer's and the agency's columns that share a name with the header's come under
// aliases, so the header keys are the header's own columns.
constexpr std::string_view kSelectCabecera =
    "SELECT R.RESERVA_, R.FECHAIN, R.FECHAOUT, R.CLIENTE_, R.DEPOSITO, R.AGENCIA_,\n"
    "  R.DTO_ESTANCIA, R.DTO_SUPLEMENTOS, R.OBSERVACIONES, R.NOMBRECLIENTE, R.TELEFONO, R.EMAIL,\n"
    "  C.NOMBRE, C.APELLIDO1, C.APELLIDO2, C.TLFFIJO, C.TLFMOVIL, C.EMAIL AS EMAILCLIENTE,\n"
    "  C.TARIFA_ AS TARIFACLIENTE, C.DTO_ESTANCIA AS DTOESTANCIACLIENTE,\n"
    "  C.DTO_SUPLEMENTOS AS DTOSUPLEMENTOSCLIENTE,\n"
    "  A.NOMBRE AS NOMBREAGENCIA, A.TARIFA_ AS TARIFAAGENCIA\n"
    "FROM RESERVA_VESTORA R\n"
    "LEFT JOIN CLIENTE C ON C.CLIENTE_ = R.CLIENTE_\n"
    "LEFT JOIN AGENCIA A ON A.AGENCIA_ = R.AGENCIA_\n"
    "WHERE R.RESERVA_ = :RESERVA_";

// The payment form is joined with LEFT JOIN, so a deposit whose payment form is gone is still
// listed, with an empty FORMAPAGO.
constexpr std::string_view kSelectDepositos =
    "SELECT D.IMPORTE, F.FORMAPAGO, D.FECHA\n"
    "FROM DEPOSITO D LEFT JOIN FORMAPAGO F ON F.FORMAPAGO_ = D.FORMAPAGO_\n"
    "WHERE D.RESERVA_ = :RESERVA_";

// Columns named as the room object's keys. A line whose room or room type is gone is left
// out: the editor could not offer it.
constexpr std::string_view kSelectHabitaciones =
    "SELECT D.HABITACION_, H.TIPOHAB_ AS TIPO, H.TV, H.MINUSVALIDOS, H.INTERNET, H.BATH, H.AA,\n"
    "  H.MINIBAR, H.FUMADORES, H.CAMAEXTRA, D.REGIMEN_, D.FECHAIN, D.FECHAOUT,\n"
    "  D.NDIAS AS NUMDIAS, D.PRECIO, D.SUPLETORIO, D.USOINDIVIDUAL, D.CUNA, D.MASCOTA,\n"
    "  D.TERCERHUESPED, D.CUARTOHUESPED, D.NINO, D.CANT_SUP_NINO, D.NUMNINOS, D.NUMADULTOS,\n"
    "  D.COMENSALES, D.PR_SUPLETORIO, D.PR_USOIND, D.PR_CUNA, D.PR_MASCOTA, D.PR_3H, D.PR_4H,\n"
    "  D.PR_NINO, T.ADMITE_SUPLETORIO, T.ADMITE_USOIND, T.ADMITE_CUNA, T.ADMITE_MASCOTA,\n"
    "  T.ADMITE_TERCERH, T.ADMITE_CUARTOH, T.ADMITE_NINO\n"
    "FROM DETALLERESERVA_VESTORA D\n"
    "JOIN HABITACION H ON H.HABITACION_ = D.HABITACION_\n"
    "JOIN TIPOHAB T ON T.TIPOHAB_ = H.TIPOHAB_\n"
    "WHERE D.RESERVA_ = :RESERVA_";

// Day prices are keyed by reservation and room; HABITACION_ is bound as text, taken from the
// current room row.
constexpr std::string_view kSelectPreciosDia =
    "SELECT DIA, PRECIO FROM PD_DETALLE_RES\n"
    "WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";

// One key of an object and the column it is read from.
struct Clave {
    // Key written into the reply object.
    std::string_view clave;
    // Column of the query row the value comes from. It differs from clave where the select aliases
    // a colliding name, as in the customer's TARIFA_, which is read from TARIFACLIENTE.
    std::string_view columna;
    bool flotante = false;  // read as a number: NULL gives "0"
};

// Only DEPOSITO is forced numeric, so a NULL deposit is written as "0" rather than ""; every other
// header column keeps its own kind.
constexpr Clave kCabecera[] = {
    {"RESERVA_", "RESERVA_"},           {"FECHAIN", "FECHAIN"},
    {"FECHAOUT", "FECHAOUT"},           {"CLIENTE_", "CLIENTE_"},
    {"DEPOSITO", "DEPOSITO", true},     {"AGENCIA_", "AGENCIA_"},
    {"DTO_ESTANCIA", "DTO_ESTANCIA"},   {"DTO_SUPLEMENTOS", "DTO_SUPLEMENTOS"},
    {"OBSERVACIONES", "OBSERVACIONES"}, {"NOMBRECLIENTE", "NOMBRECLIENTE"},
    {"TELEFONO", "TELEFONO"},           {"EMAIL", "EMAIL"},
};

// The CLIENTE object reuses the header's key names (DTO_ESTANCIA, DTO_SUPLEMENTOS) but reads the
// aliased columns, so it holds the customer's values and not the reservation's.
constexpr Clave kCliente[] = {
    {"CLIENTE_", "CLIENTE_"},
    {"NOMBRE", "NOMBRE"},
    {"APELLIDO1", "APELLIDO1"},
    {"APELLIDO2", "APELLIDO2"},
    {"TLFFIJO", "TLFFIJO"},
    {"TLFMOVIL", "TLFMOVIL"},
    {"EMAILCLIENTE", "EMAILCLIENTE"},
    {"TARIFA_", "TARIFACLIENTE"},
    {"DTO_SUPLEMENTOS", "DTOSUPLEMENTOSCLIENTE"},
    {"DTO_ESTANCIA", "DTOESTANCIACLIENTE"},
};

// AGENCIA_ is read from the reservation's column, which equals the agency key through the join.
constexpr Clave kAgencia[] = {
    {"AGENCIA_", "AGENCIA_"},
    {"NOMBRE", "NOMBREAGENCIA"},
    {"TARIFA_", "TARIFAAGENCIA"},
};

// Key and column coincide for every room value, because kSelectHabitaciones already aliases TIPO
// and NUMDIAS.
constexpr std::string_view kHabitacion[] = {
    "HABITACION_",
    "TIPO",
    "TV",
    "MINUSVALIDOS",
    "INTERNET",
    "BATH",
    "AA",
    "MINIBAR",
    "FUMADORES",
    "CAMAEXTRA",
    "REGIMEN_",
    "FECHAIN",
    "FECHAOUT",
    "NUMDIAS",
    "PRECIO",
    "SUPLETORIO",
    "USOINDIVIDUAL",
    "CUNA",
    "MASCOTA",
    "TERCERHUESPED",
    "CUARTOHUESPED",
    "NINO",
    "CANT_SUP_NINO",
    "NUMNINOS",
    "NUMADULTOS",
    "COMENSALES",
    "PR_SUPLETORIO",
    "PR_USOIND",
    "PR_CUNA",
    "PR_MASCOTA",
    "PR_3H",
    "PR_4H",
    "PR_NINO",
    "ADMITE_SUPLETORIO",
    "ADMITE_USOIND",
    "ADMITE_CUNA",
    "ADMITE_MASCOTA",
    "ADMITE_TERCERH",
    "ADMITE_CUARTOH",
    "ADMITE_NINO",
};

// Writes each value through operator[], so a key that is already present in destino is
// overwritten.
void AnadirClaves(const db::Query& q, std::span<const Clave> claves, http::Json& destino) {
    for (const Clave& c : claves) {
        const db::Field f = q.FieldByName(c.columna);
        destino[std::string(c.clave)] = c.flotante ? TextoFloatPunto(f) : TextoColumnaPunto(f);
    }
}

http::Json Objeto(const db::Query& q, std::span<const Clave> claves) {
    http::Json objeto = http::Json::object();
    AnadirClaves(q, claves, objeto);
    return objeto;
}

// Resets the given query, so any earlier select on it is lost. The reservation code is bound from
// the argument.
void AnadirDepositos(db::Query& q, int reserva, http::Json& r) {
    q.Close();
    q.Clear();
    q.Add(kSelectDepositos);
    q.SetInteger("RESERVA_", reserva);
    http::Json depositos = http::Json::array();
    for (q.Open(); !q.Eof(); q.Next()) {
        depositos.push_back({
            {"IMPORTE", TextoFloatPunto(q.FieldByName("IMPORTE"))},
            {"FORMAPAGO", TextoColumnaPunto(q.FieldByName("FORMAPAGO"))},
            {"FECHADEPOSITO", catalog::FormatoFechaJSON(q.FieldByName("FECHA").AsDateTime())},
        });
    }
    // Closed so the same query can be reset for the rooms' day prices afterwards.
    q.Close();
    // The key is added only when at least one deposit row was found, so an empty DEPOSITOS array
    // never appears.
    if (!depositos.empty()) r["DEPOSITOS"] = std::move(depositos);
}

// Resets `q` and returns the room's days, each with DIA as rendered text and PRECIO with "."; the
// result is an empty array when the room has none.
http::Json PreciosDia(db::Query& q, int reserva, const std::string& habitacion) {
    q.Close();
    q.Clear();
    q.Add(kSelectPreciosDia);
    q.SetInteger("RESERVA_", reserva).SetString("HABITACION_", habitacion);
    http::Json precios = http::Json::array();
    for (q.Open(); !q.Eof(); q.Next()) {
        precios.push_back({{"DIA", TextoColumnaPunto(q.FieldByName("DIA"))},
                           {"PRECIO", TextoFloatPunto(q.FieldByName("PRECIO"))}});
    }
    q.Close();
    return precios;
}

// The room walk stays open while each room's day prices are read on `dias`.
http::Json Habitaciones(LlamadaMobile& l, db::Query& dias, int reserva) {
    // `dias` must be a different query from the one l.Sql returns, because resetting it for each
    // room's prices would otherwise end this walk.
    db::Query& q = l.Sql(kSelectHabitaciones);
    q.SetInteger("RESERVA_", reserva);
    http::Json habitaciones = http::Json::array();
    for (q.Open(); !q.Eof(); q.Next()) {
        // The prices are read from the room's current row before the room object is built; the
        // walk on `q` keeps its position.
        http::Json precios = PreciosDia(dias, reserva, q.FieldByName("HABITACION_").AsString());
        http::Json habitacion = http::Json::object();
        for (std::string_view clave : kHabitacion) {
            habitacion[std::string(clave)] = TextoColumnaPunto(q.FieldByName(clave));
        }
        // PRECIOS_DIA is added only when the room has day prices.
        if (!precios.empty()) habitacion["PRECIOS_DIA"] = std::move(precios);
        habitaciones.push_back(std::move(habitacion));
    }
    q.Close();
    return habitaciones;
}

// Fills `r` in place: first the header keys, then the optional sub-objects, and finally the rooms,
// with an info log line at the end.
void Detalles(LlamadaMobile& l, int reserva_, http::Json& r) {
    db::Query& q = l.Sql(kSelectCabecera);
    q.SetInteger("RESERVA_", reserva_);
    q.Open();
    // A reservation deleted since the app listed it must not open as an empty one that
    // looks loaded.
    if (q.Eof()) throw ErrorMobile("Reserva " + std::to_string(reserva_) + " no encontrada");
    // The header keys go at the top level of the reply, next to the nested objects added below.
    AnadirClaves(q, kCabecera, r);

    // A second query on the call's transaction, so the deposits and day prices are read in the
    // same transaction without touching the header or room walks.
    db::Query segunda(l.IBTransaction());
    // Deposits are queried only when the header's DEPOSITO is positive. A reservation with a
    // deposit of 0 or less gets no DEPOSITOS key.
    if (q.FieldByName("DEPOSITO").AsFloat() > 0) {
        AnadirDepositos(segunda, q.FieldByName("RESERVA_").AsInteger(), r);
    }
    // CLIENTE is added only when the reservation names a customer. If that customer is missing
    // from the LEFT JOIN, the object still appears, with empty customer fields.
    if (!q.FieldByName("CLIENTE_").AsString().empty()) r["CLIENTE"] = Objeto(q, kCliente);
    if (!q.FieldByName("AGENCIA_").AsString().empty()) r["AGENCIA"] = Objeto(q, kAgencia);

    // The rooms come last: every read of the header row is done before Habitaciones issues its own
    // l.Sql.
    http::Json habitaciones = Habitaciones(l, segunda, reserva_);
    r["HABITACIONES"] = std::move(habitaciones);
    l.EscribirLog(kInfo, "Vestora Mobile. Información de la reserva " + std::to_string(reserva_) +
                             " devuelta correctamente.");
}

}  // namespace

// The reply starts as an empty object that Detalles fills through r.value; reserva_ is captured by
// reference for the lambda that EjecutarMobile runs.
http::JsonValue GetDetallesReservaMobile(http::CallContext& ctx, int reserva_, std::string& error) {
    return EjecutarMobile(
        ctx, error, kMarcoDetalles, ObjetoVacio(),
        [&](LlamadaMobile& l, http::JsonValue& r) { Detalles(l, reserva_, r.value); });
}

}  // namespace vivi::staff
