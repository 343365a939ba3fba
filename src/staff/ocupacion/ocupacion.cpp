/*
 * Answers the staff app's occupancy board for a span [f1, f2]. It returns one colour per day taken
 * from the season tables. It also returns one row for each block and each reservation room of a
 * live reservation that touches the span, with client, agency, deposits, extras and display
 * colours. GetHabitacionesOcupadasJSON runs under the nested-shape kind A frame, checks the span's
 * nights first, and then fills JSONDIAS and JSONRESERVAS in the result object. The day loop and
 * the main statement share the module's single query, so the days must be built first. The
 * deposits use a second query on the same transaction, re-run for each row that has one.
 */
#include "staff/ocupacion/ocupacion.h"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "catalog/forms/formatos.h"
#include "core/db/query.h"
#include "core/records/temporadas.h"
#include "core/service/limite_noches.h"
#include "core/service/llamada.h"
#include "staff/marco/marco_mobile.h"
#include "staff/ocupacion/estado_fila.h"

namespace vivi::staff {
namespace {

// Blocks and reservation rooms that touch the span, both ends included.
constexpr std::string_view kSelectTablero =
    "SELECT H.HABITACION_, H.TIPOHAB_, H.EXTENSION, H.CAMAS, H.ORIENTACION, H.VISTAS, H.TV, "
    "H.MINUSVALIDOS, H.INTERNET, H.BATH, H.AA, H.MINIBAR, \n"
    "H.FOTO,0 as RESERVA_,0 as CLIENTE_,0 AS AGENCIA_,cast(B.FECHA_INI as date) AS FECHAIN, "
    "cast(B.FECHA_FIN as date) as FECHAOUT,B.NDIAS, 'B' AS TIPORESERVA,'' as "
    "FACTURADA,UPPER(B.OBSERVACIONES) as NOMBRECLIENTE,'' as NOMCLI,\n"
    "'' as APE1CLI,'' as APE2CLI,'' as TLFFIJOCLI,'' as TLFMOVILCLI,'' as EMAILCLI,'' as "
    "NOMAGE,'' as HAB_OCUPADA,'' as CONFIRMADA,'' as POSIBLE,\n"
    "'' as DET_SUPLETORIO,'' as DET_USOINDIVIDUAL,'' as DET_CUNA,'' as DET_MASCOTA,'' as "
    "DET_TERCERH,'' as DET_CUARTOH,'' as DET_NINO,'' as IDRESERVACHANNEL,0 as DEPOSITO,'' as "
    "FECHA_COBRO_DEPOSITO,'' as FORMAPAGO_DEPOSITO,'' as HABSRESERVA\n"
    "FROM BLOQUEO_HABITACION B\n"
    "LEFT JOIN HABITACION H ON B.HABITACION_=H.HABITACION_ \n"
    "WHERE (B.FECHA_INI<=:f2 AND B.FECHA_FIN>=:f1) \n"
    "UNION ALL\n"
    "SELECT DISTINCT H.HABITACION_, H.TIPOHAB_, H.EXTENSION, H.CAMAS, H.ORIENTACION, H.VISTAS, "
    "H.TV, H.MINUSVALIDOS, H.INTERNET, H.BATH, H.AA, H.MINIBAR,\n"
    "H.FOTO, R.RESERVA_, R.CLIENTE_, R.AGENCIA_, D.FECHAIN, D.FECHAOUT, D.NDIAS, "
    "R.TIPORESERVA, D.FACTURADA, R.NOMBRECLIENTE, C.NOMBRE AS NOMCLI,\n"
    "C.APELLIDO1 AS APE1CLI, C.APELLIDO2 AS APE2CLI, C.TLFFIJO AS TLFFIJOCLI, C.TLFMOVIL AS "
    "TLFMOVILCLI, C.EMAIL AS EMAILCLI, A.NOMBRE AS NOMAGE, D.HAB_OCUPADA, R.CONFIRMADA, "
    "R.POSIBLE,\n"
    "D.SUPLETORIO AS DET_SUPLETORIO, D.USOINDIVIDUAL AS DET_USOINDIVIDUAL, D.CUNA AS DET_CUNA, "
    "D.MASCOTA AS DET_MASCOTA, D.TERCERHUESPED AS DET_TERCERH, D.CUARTOHUESPED AS DET_CUARTOH, "
    "D.NINO AS DET_NINO, R.ID_RESERVA_CHANNEL as IDRESERVACHANNEL, \n"
    "R.DEPOSITO, R.FECHA_COBRO_DEPOSITO,FP.FORMAPAGO as FORMAPAGO_DEPOSITO,\n"
    "(SELECT LIST(HABITACION_) FROM DETALLERESERVA_VESTORA D2 WHERE D2.RESERVA_=R.RESERVA_) AS "
    "HABSRESERVA\n"
    "FROM DETALLERESERVA_VESTORA D LEFT JOIN HABITACION H ON D.HABITACION_=H.HABITACION_ \n"
    "LEFT JOIN RESERVA_VESTORA R ON R.RESERVA_=D.RESERVA_ \n"
    "LEFT JOIN FORMAPAGO FP ON R.FORMAPAGO_DEPOSITO=FP.FORMAPAGO_\n"
    "LEFT OUTER JOIN CLIENTE C ON C.CLIENTE_=R.CLIENTE_\n"
    "LEFT OUTER JOIN AGENCIA A ON A.AGENCIA_=R.AGENCIA_\n"
    "WHERE (D.FECHAIN<=:f2 AND D.FECHAOUT>=:f1) and (R.ANULADA='N' or R.ANULADA IS NULL)";
// A reservation's deposits with their payment form's code and name; RESERVA_ is bound again for
// each row.
constexpr std::string_view kSelectDepositos =
    "SELECT D.*,F.FORMAPAGO_, F.FORMAPAGO FROM DEPOSITO D\n"
    "LEFT JOIN FORMAPAGO F ON F.FORMAPAGO_=D.FORMAPAGO_\n"
    "WHERE RESERVA_ = :RESERVA_";

// How Valor turns a column into the row's text: as read, as a decimal integer, or as a JSON date.
enum class Forma { Texto, Entero, Fecha };

// The row object's pairs up to the deposits, in order: key, column, form.
constexpr std::array<std::tuple<std::string_view, std::string_view, Forma>, 21> kCabeceraFila = {{
    {"HABITACION_", "HABITACION_", Forma::Texto},
    {"TIPOHAB_", "TIPOHAB_", Forma::Texto},
    {"RESERVA_", "RESERVA_", Forma::Entero},
    {"CLIENTE_", "CLIENTE_", Forma::Entero},
    {"NOMBRECLIENTE", "NOMBRECLIENTE", Forma::Texto},
    {"NOMCLI", "NOMCLI", Forma::Texto},
    {"APE1CLI", "APE1CLI", Forma::Texto},
    {"APE2CLI", "APE2CLI", Forma::Texto},
    {"TLFFIJOCLI", "TLFFIJOCLI", Forma::Texto},
    {"TLFMOVILCLI", "TLFMOVILCLI", Forma::Texto},
    {"EMAILCLI", "EMAILCLI", Forma::Texto},
    {"AGENCIA_", "AGENCIA_", Forma::Entero},
    {"NOMAGE", "NOMAGE", Forma::Texto},
    {"FECHAIN", "FECHAIN", Forma::Fecha},
    {"FECHAOUT", "FECHAOUT", Forma::Fecha},
    {"TIPORESERVA", "TIPORESERVA", Forma::Texto},
    {"FACTURADA", "FACTURADA", Forma::Texto},
    {"HAB_OCUPADA", "HAB_OCUPADA", Forma::Texto},
    {"CONFIRMADA", "CONFIRMADA", Forma::Texto},
    {"POSIBLE", "POSIBLE", Forma::Texto},
    {"HABSRESERVA", "HABSRESERVA", Forma::Texto},
}};

// The room's extras, after the deposits.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kExtrasFila = {{
    {"SUPLETORIO", "DET_SUPLETORIO"},
    {"USOINDIVIDUAL", "DET_USOINDIVIDUAL"},
    {"CUNA", "DET_CUNA"},
    {"MASCOTA", "DET_MASCOTA"},
    {"TERCERH", "DET_TERCERH"},
    {"CUARTOH", "DET_CUARTOH"},
    {"NINO", "DET_NINO"},
}};

// Kind A with no right tested, failures reported at three nested levels.
const MarcoMobile kMarcoTablero{
    .acceso = Acceso::A,
    .error = ErrorEntrada::Limpiar,
    .columna = nullptr,  // every validated user sees the board
    .forma = Anidado{"Vestora Mobile. Error creando sesión al obtener habitaciones ocupadas",
                     "Vestora Mobile. Error obteniendo habitaciones ocupadas",
                     "Vestora Mobile. Error obteniendo habitaciones ocupadas:\n"}};

// Amounts of the board are written with "." whatever the call's own rules.
constexpr catalog::FormatoNumeros kPunto{'.'};

// Entero renders the integer in decimal, so a block row's constant RESERVA_ of 0 gives "0"; Fecha
// goes through FormatoFechaJSON.
std::string Valor(const db::Query& q, std::string_view columna, Forma forma) {
    const db::Field f = q.FieldByName(columna);
    switch (forma) {
        case Forma::Entero:
            return std::to_string(f.AsInteger());
        case Forma::Fecha:
            return catalog::FormatoFechaJSON(f.AsDateTime());
        case Forma::Texto:
            break;
    }
    // Texto, and any form not handled above, is read as text.
    return f.AsString();
}

// One object per day of the span with its season's colour. A day whose season type is
// not found keeps the colour of the last type found in this call.
http::Json Dias(LlamadaMobile& l, TDateTime f1, TDateTime f2) {
    // Both season records read through the module's shared query, which the later Sql call closes
    // and clears.
    TTemporadaVestora temporada(&l.Log());
    TTipoTemporada tipo(&l.Log());
    temporada.Query = &l.IBQuery();
    tipo.Query = &l.IBQuery();
    http::Json dias = http::Json::array();
    // The loop runs from f1 up to but not including f2 in steps of one day: f1 on the 1st and f2
    // on the 4th give three day objects, and f2 not after f1 gives an empty array.
    for (TDateTime d = f1; d < f2; d += 1) {
        // The day's season number is narrowed to the 16-bit field the season type is looked up by.
        tipo.temporada_ = static_cast<std::int16_t>(temporada.TemporadaDelDia(d));
        tipo.Cargar();
        dias.push_back(
            {{"DIA", catalog::FormatoFechaJSON(d)}, {"COLOR", std::to_string(tipo.color)}});
    }
    return dias;
}

// The query is closed first because it is reused from row to row; each run re-binds RESERVA_ and
// lists that reservation's deposits, with IMPORTE written using the dot format.
http::Json Depositos(db::Query& q, int reserva) {
    http::Json depositos = http::Json::array();
    q.Close();
    q.SetInteger("RESERVA_", reserva);
    for (q.Open(); !q.Eof(); q.Next()) {
        depositos.push_back(
            {{"IMPORTE", catalog::FormatoImporteJSON(q.FieldByName("IMPORTE").AsFloat(), kPunto)},
             {"FORMAPAGO_", Valor(q, "FORMAPAGO_", Forma::Entero)},
             {"FORMAPAGO", Valor(q, "FORMAPAGO", Forma::Texto)},
             {"FECHADEPOSITO", Valor(q, "FECHA", Forma::Fecha)}});
    }
    // Closed after reading so that the next row's Depositos can bind its own reservation.
    q.Close();
    return depositos;
}

// Only HAB_OCUPADA is read as optional, so that CalcularEstadoFila can tell a NULL occupancy from
// an empty one.
FlagsFila Flags(const db::Query& q) {
    return {
        q.FieldByName("HAB_OCUPADA").AsOptionalString(), q.FieldByName("TIPORESERVA").AsString(),
        q.FieldByName("CONFIRMADA").AsString(),          q.FieldByName("POSIBLE").AsString(),
        q.FieldByName("IDRESERVACHANNEL").AsString(),    q.FieldByName("FACTURADA").AsString()};
}

// Builds one row object: the header columns, then the deposits, then the room's extras, then the
// colours and the channel mark from the row's state.
http::Json Fila(const db::Query& q, db::Query& depositos, const TConfiguracion& config) {
    http::Json fila = http::Json::object();
    for (const auto& [clave, columna, forma] : kCabeceraFila)
        fila[std::string(clave)] = Valor(q, columna, forma);
    // Deposits are looked up only when the row's DEPOSITO is above zero, so block rows, whose
    // DEPOSITO is 0, never query them; an empty list adds no key.
    if (q.FieldByName("DEPOSITO").AsFloat() > 0) {
        http::Json lista = Depositos(depositos, q.FieldByName("RESERVA_").AsInteger());
        if (!lista.empty()) fila["DEPOSITOS"] = std::move(lista);
    }
    for (const auto& [clave, columna] : kExtrasFila)
        fila[std::string(clave)] = Valor(q, columna, Forma::Texto);
    const EstadoFila estado = CalcularEstadoFila(Flags(q));
    // A state that the board does not paint leaves out both colour keys.
    if (const auto colores = ColoresDeEstado(config, estado)) {
        fila["COLOR"] = std::to_string(colores->color);
        fila["COLORTEXTO"] = std::to_string(colores->texto);
    }
    // A channel row has no letter, so CM marks it for the app.
    if (estado.channel) fila["CM"] = "S";
    return fila;
}

}  // namespace

http::JsonValue GetHabitacionesOcupadasJSON(http::CallContext& ctx, http::DateTimeArg f1,
                                            http::DateTimeArg f2, std::string& error) {
    return EjecutarMobile(
        ctx, error, kMarcoTablero, ObjetoVacio(), [&](LlamadaMobile& l, http::JsonValue& r) {
            // The span is checked against the configured night limit before any query runs, so a
            // failure here is reported by the frame's inner level.
            LimitarNochesConsulta(LlamadaDe(ctx).Ini(), f1.value, f2.value);
            r.value["JSONDIAS"] = Dias(l, f1.value, f2.value);
            // A query of its own, because q stays open across the row loop while Depositos closes
            // and reopens its query for each row.
            db::Query depositos(l.IBTransaction());
            depositos.Add(kSelectDepositos);
            // Sql closes and clears the shared query that Dias used, which is why the days are
            // built first.
            db::Query& q = l.Sql(kSelectTablero);
            // Both ends are bound, so a block or reservation room that touches either end of the
            // span is included.
            q.SetDateTime("f1", f1.value);
            q.SetDateTime("f2", f2.value);
            http::Json filas = http::Json::array();
            for (q.Open(); !q.Eof(); q.Next())
                filas.push_back(Fila(q, depositos, l.Configuracion()));
            q.Close();
            // The count is taken before filas is moved into the result.
            const size_t n = filas.size();
            r.value["JSONRESERVAS"] = std::move(filas);
            l.EscribirLog(kInfo, "Vestora Mobile. Devueltas " + std::to_string(n) + " reservas.");
        });
}

}  // namespace vivi::staff
