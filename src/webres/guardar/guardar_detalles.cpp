/*
 * Writes a reservation's detail lines into the firm or provisional detail table and keeps the
 * header's stay in step with them. GuardarDetallesReserva splits the list and reads each group.
 * For each line it re-checks the stay, asks HabitacionDelDetalle what to store, inserts the line
 * with per-night prices via InsertarDetalle, then widens the header with AmpliarCabecera.
 * ComprobarDetallesReserva runs the same reading and stay checks, without touching the database,
 * before anything is written.
 */
#include "webres/guardar/guardar_detalles.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/db/query.h"
#include "core/service/limite_noches.h"
#include "core/time/datetime.h"
#include "webres/disponibilidad/contar_habitaciones_libres.h"
#include "webres/disponibilidad/tipo_de_habitacion.h"
#include "webres/records/detalles_reserva.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

// A provisional line is keyed by reservation and line number and stores a room type. A firm line
// stores a room and has no line number.
constexpr std::string_view kInsertarDetalleProvisional[] = {
    "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, ",
    "REGIMEN_, FECHAIN, FECHAOUT, NDIAS, SUPLETORIO, USOINDIVIDUAL, ",
    "CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, COMENSALES, NINO, CANT_SUP_NINO, PRECIO, "
    "NUMNINOS, NUMADULTOS, ",
    "PR_SUPLETORIO, PR_USOIND, PR_CUNA, PR_MASCOTA, PR_3H, PR_4H, PR_NINO)",
    " VALUES (:RESERVAPROV_, :NUMERO_, :TIPOHAB_, :REGIMEN_, :FECHAIN, :FECHAOUT, :NDIAS, "
    ":SUPLETORIO, :USOINDIVIDUAL, ",
    ":CUNA, :MASCOTA, :TERCERHUESPED, :CUARTOHUESPED, :COMENSALES,:NINO, :CANT_SUP_NINO, "
    ":PRECIO, :NUMNINOS, :NUMADULTOS, ",
    ":PR_SUPLETORIO, :PR_USOIND, :PR_CUNA, :PR_MASCOTA, :PR_3H, :PR_4H, :PR_NINO)",
};
constexpr std::string_view kInsertarDetalleFirme[] = {
    "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, ",
    "REGIMEN_, FECHAIN, FECHAOUT, NDIAS, SUPLETORIO, USOINDIVIDUAL, ",
    "CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, COMENSALES, NINO, CANT_SUP_NINO, PRECIO, "
    "NUMNINOS, NUMADULTOS, ",
    "PR_SUPLETORIO, PR_USOIND, PR_CUNA, PR_MASCOTA, PR_3H, PR_4H, PR_NINO)",
    " VALUES (:RESERVA_, :HABITACION_, :REGIMEN_, :FECHAIN, :FECHAOUT, :NDIAS, :SUPLETORIO, "
    ":USOINDIVIDUAL, ",
    ":CUNA, :MASCOTA, :TERCERHUESPED, :CUARTOHUESPED, :COMENSALES,:NINO, :CANT_SUP_NINO, "
    ":PRECIO, :NUMNINOS, :NUMADULTOS, ",
    ":PR_SUPLETORIO, :PR_USOIND, :PR_CUNA, :PR_MASCOTA, :PR_3H, :PR_4H, :PR_NINO)",
};

// The header's current dates, read back so that AmpliarCabecera can widen them.
constexpr std::string_view kFechasCabeceraProvisional =
    "SELECT FECHAIN, FECHAOUT FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=:RESERVAPROV_";
constexpr std::string_view kFechasCabeceraFirme =
    "SELECT FECHAIN, FECHAOUT FROM RESERVA_VESTORA WHERE RESERVA_=:RESERVA_";

// The header update by what the widening changed: both dates, the arrival, the departure.
struct ActualizarCabecera {
    // ambas, entrada and salida are the SET parts and clave is the WHERE. parametro names the key
    // parameter, which both the SELECT and the UPDATE bind.
    std::string_view ambas, entrada, salida, clave, parametro;
};
constexpr ActualizarCabecera kActualizarCabeceraProvisional = {
    "UPDATE RESERVA_PROVISIONAL SET FECHAIN=:FECHAIN, FECHAOUT=:FECHAOUT, NDIAS=:NDIAS ",
    "UPDATE RESERVA_PROVISIONAL SET FECHAIN=:FECHAIN, NDIAS=:NDIAS ",
    "UPDATE RESERVA_PROVISIONAL SET FECHAOUT=:FECHAOUT, NDIAS=:NDIAS ",
    "WHERE RESERVAPROV_=:RESERVAPROV_",
    "RESERVAPROV_",
};
constexpr ActualizarCabecera kActualizarCabeceraFirme = {
    "UPDATE RESERVA_VESTORA SET FECHAIN=:FECHAIN, FECHAOUT=:FECHAOUT, NDIAS=:NDIAS ",
    "UPDATE RESERVA_VESTORA SET FECHAIN=:FECHAIN, NDIAS=:NDIAS ",
    "UPDATE RESERVA_VESTORA SET FECHAOUT=:FECHAOUT, NDIAS=:NDIAS ",
    "WHERE RESERVA_=:RESERVA_",
    "RESERVA_",
};

// The difference is in days, and any fraction is dropped. An arrival at day 10.5 and a departure
// at day 12.25 differ by 1.75, which gives 1 night.
int NochesEntre(TDateTime entrada, TDateTime salida) {
    return static_cast<int>(std::trunc(salida - entrada));
}

// Prices of the whole stay become prices per night: one night's price must be what the
// product's desk shows and invoices, so a shorter stay than one night is refused earlier.
void InsertarDetalle(db::Transaction& tx, const DestinoDetalles& destino, int linea,
                     const DetalleReserva& d, const std::string& habitacion, int noches) {
    // The provisional branch binds the line number and the requested type; the firm branch binds
    // the chosen room instead.
    db::Query q(tx);
    if (EsProvisional(destino.tipo)) {
        for (std::string_view l : kInsertarDetalleProvisional) q.Add(l);
        q.SetInteger("RESERVAPROV_", destino.numero);
        q.SetInteger("NUMERO_", linea);
        q.SetString("TIPOHAB_", d.habitacion_o_tipo);
    } else {
        for (std::string_view l : kInsertarDetalleFirme) q.Add(l);
        q.SetInteger("RESERVA_", destino.numero);
        q.SetString("HABITACION_", habitacion);
    }
    q.SetString("REGIMEN_", d.regimen);
    q.SetDate("FECHAIN", d.fecha_in);
    q.SetDate("FECHAOUT", d.fecha_out);
    q.SetInteger("NDIAS", noches);
    q.SetString("SUPLETORIO", d.supletorio);
    q.SetString("USOINDIVIDUAL", d.uso_individual);
    q.SetString("CUNA", d.cuna);
    q.SetString("MASCOTA", d.mascota);
    q.SetString("TERCERHUESPED", d.tercer_huesped);
    q.SetString("CUARTOHUESPED", d.cuarto_huesped);
    q.SetString("NINO", d.nino);
    q.SetInteger("CANT_SUP_NINO", d.cant_sup_nino);
    // COMENSALES is bound as the text of the number.
    q.SetString("COMENSALES", std::to_string(d.comensales));
    q.SetInteger("NUMNINOS", d.num_ninos);
    q.SetInteger("NUMADULTOS", d.num_adultos);
    // Whole-stay amounts are divided by the nights: 300 over 3 nights stores 100.
    q.SetFloat("PRECIO", d.precio / noches);
    q.SetFloat("PR_SUPLETORIO", d.pr_supletorio / noches);
    q.SetFloat("PR_USOIND", d.pr_usoind / noches);
    q.SetFloat("PR_CUNA", d.pr_cuna / noches);
    q.SetFloat("PR_MASCOTA", d.pr_mascota / noches);
    q.SetFloat("PR_3H", d.pr_3h / noches);
    q.SetFloat("PR_4H", d.pr_4h / noches);
    // The child supplement is stored per night and per child: 120 over 3 nights and 2 children
    // gives 20. With no children, 0 is stored and no division by zero takes place.
    q.SetFloat("PR_NINO", d.cant_sup_nino > 0 ? d.pr_nino / noches / d.cant_sup_nino : 0.0);
    q.Execute();
}

// A NULL date reads as 0, which AmpliarCabecera treats as "no date yet".
TDateTime FechaOCero(const db::Query& q, std::string_view columna) {
    db::Field f = q.FieldByName(columna);
    return f.IsNull() ? 0 : f.AsDateTime();
}

// The header's stay grows to cover the detail; it never shrinks. A header that is not
// there reads as no dates and its update changes nothing.
void AmpliarCabecera(db::Transaction& tx, const DestinoDetalles& destino, const DetalleReserva& d) {
    const bool provisional = EsProvisional(destino.tipo);
    const ActualizarCabecera& upd =
        provisional ? kActualizarCabeceraProvisional : kActualizarCabeceraFirme;

    // 0 stands for an absent header or a missing date.
    TDateTime entrada = 0, salida = 0;
    {
        db::Query q(tx);
        q.Add(provisional ? kFechasCabeceraProvisional : kFechasCabeceraFirme);
        q.SetInteger(upd.parametro, destino.numero);
        q.Open();
        if (!q.Eof()) {
            entrada = FechaOCero(q, "FECHAIN");
            salida = FechaOCero(q, "FECHAOUT");
        }
        q.Close();
    }
    // A day-zero date, an earlier arrival or a later departure replaces the stored value. For a
    // header from 10 to 12 and a line from 11 to 14, only the departure moves, to 14, and NDIAS
    // becomes 4.
    const bool nueva_entrada = std::trunc(entrada) == 0 || entrada > d.fecha_in;
    const bool nueva_salida = std::trunc(salida) == 0 || salida < d.fecha_out;
    if (!nueva_entrada && !nueva_salida) return;
    if (nueva_entrada) entrada = d.fecha_in;
    if (nueva_salida) salida = d.fecha_out;

    db::Query q(tx);
    // Picks the statement that sets only the dates that changed, so an unchanged date is not
    // rewritten.
    q.Add(nueva_entrada && nueva_salida ? upd.ambas : nueva_entrada ? upd.entrada : upd.salida);
    q.Add(upd.clave);
    if (nueva_entrada) q.SetDate("FECHAIN", entrada);
    if (nueva_salida) q.SetDate("FECHAOUT", salida);
    // NDIAS is recomputed from the widened stay, not taken from the line.
    q.SetInteger("NDIAS", NochesEntre(entrada, salida));
    q.SetInteger(upd.parametro, destino.numero);
    q.Execute();
}

// What the detail's line stores in TIPOHAB_ (provisional) or HABITACION_ (firm), or ""
// when no room is free for it.
std::string HabitacionDelDetalle(db::Transaction& tx, const ServiceSettings& ini,
                                 const DestinoDetalles& destino, const DetalleReserva& d) {
    const std::string& campo = d.habitacion_o_tipo;
    const bool firme = !EsProvisional(destino.tipo);
    // Firm, without `asignar`, with field 1 naming a room: if HABITACION has that room, this exact
    // room is checked for the stay under its own type.
    if (firme && !destino.asignar && destino.habitacion_o_tipo) {
        if (std::optional<std::string> tipo = TipoDeHabitacion(tx, campo)) {
            ConsultaHabitacionesLibres c{{d.fecha_in, d.fecha_out}, *tipo, std::nullopt};
            // When rewriting, the reservation's own firm rows are kept out of the check.
            if (destino.reescribiendo)
                c.reescrita = ReservaReescrita{std::string(kConHabitacion), destino.numero};
            return HabitacionLibre(tx, ini, campo, c);
        }
    }
    // Otherwise, including a room code that HABITACION does not know, field 1 is counted as a room
    // type.
    const int libres =
        GetHabitacionesLibresTipoReserva(tx, ini, campo, d.fecha_in, d.fecha_out,
                                         destino.reescribiendo, destino.tipo, destino.numero);
    // A count of zero or below means nothing is free.
    if (libres <= 0) return "";
    // A firm line with `asignar` or `habitacion_o_tipo` gets the first free room of the type. A
    // provisional line, or a firm line with neither flag, stores field 1 unchanged.
    if (firme && (destino.asignar || destino.habitacion_o_tipo))
        return GetPrimeraHabitacionLibre(tx, ini, campo, d.fecha_in, d.fecha_out);
    return campo;
}

void SinHabitaciones(Logger& log, const DetalleReserva& d) {
    log.EscribirLog(kInfo, "No quedan habitaciones de tipo " + d.habitacion_o_tipo +
                               " entre las fechas " + DateToStr(d.fecha_in) + " y " +
                               DateToStr(d.fecha_out));
}

}  // namespace

bool GuardarDetallesReserva(db::Transaction& tx, const ServiceSettings& ini, Logger& log,
                            const DestinoDetalles& destino, std::string_view detalles) {
    // An empty list answers false before any read or write.
    if (detalles.empty()) return false;
    const std::vector<std::string_view> grupos = DividirDetallesReserva(detalles);
    bool guardados = true;
    int linea = 0;
    for (std::string_view grupo : grupos) {
        // linea counts groups from 1 and is stored as NUMERO_ on provisional lines.
        ++linea;
        // Cut before the stop, so a malformed group after a refused one still fails loudly.
        const DetalleReserva d = LeerDetalleReserva(grupo, destino.formato);
        if (!guardados) break;

        // Checked again here, as the per-night prices divide by the nights.
        ComprobarEstancia(ini, d.fecha_in, d.fecha_out, LaHabitacion(d.habitacion_o_tipo));
        const int noches = NochesEntre(d.fecha_in, d.fecha_out);

        const std::string habitacion = HabitacionDelDetalle(tx, ini, destino, d);
        // A firm line without a room would hold nothing and be sold again.
        if (habitacion.empty()) {
            SinHabitaciones(log, d);
            guardados = false;
            // After a refusal the loop reads the next group, so a malformed one still throws, and
            // then stops at the break.
            continue;
        }

        InsertarDetalle(tx, destino, linea, d, habitacion, noches);
        log.EscribirLog(kInfo, "Detalle de reserva guardado");
        // The header is widened after every inserted line, so it always covers the lines written
        // so far.
        AmpliarCabecera(tx, destino, d);
    }
    return guardados;
}

void ComprobarDetallesReserva(const ServiceSettings& ini, std::string_view detalles,
                              catalog::FormatoNumeros formato) {
    // Holds the span the header will get: the earliest arrival to the latest departure.
    std::optional<Estancia> cabecera;
    // Accumulates the number of lines and their nights to enforce the size limits.
    TamanoReserva tamano(ini);
    for (std::string_view grupo : DividirDetallesReserva(detalles)) {
        const DetalleReserva d = LeerDetalleReserva(grupo, formato);
        ComprobarEstancia(ini, d.fecha_in, d.fecha_out, LaHabitacion(d.habitacion_o_tipo));
        tamano.Anadir(d.fecha_in, d.fecha_out);
        // The first line seeds the span, and each later line can only widen it.
        if (!cabecera) cabecera = Estancia{d.fecha_in, d.fecha_out};
        cabecera->entrada = std::min(cabecera->entrada, d.fecha_in);
        cabecera->salida = std::max(cabecera->salida, d.fecha_out);
    }
    // An empty list has no span, so the header check is skipped and the list passes.
    if (cabecera) LimitarNochesConsulta(ini, cabecera->entrada, cabecera->salida);
}

}  // namespace vivi::webres
