/*
 * Reads a customer's reservations for listing: provisional ones first, then firm ones, each kind
 * from its own header and detail tables as described by a Tablas entry. For each header row, one
 * detail statement is reopened with that reservation's number. The rows are copied into plain
 * structs: NULL dates read as 0, and the state comes from ANULADA and, for firm reservations,
 * TIPORESERVA.
 */
#include "webres/reservas_cliente/reservas_listadas.h"

#include <span>

#include "core/db/query.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

// Columns are named one by one, and the details come from their own table only: a header
// column of the same name (FECHAIN, FECHAOUT) can never stand in for a detail's.
constexpr std::string_view kCabecerasProvisionales[] = {
    "SELECT RESERVAPROV_ AS NUMERO, LOCALIZADOR_, TITULAR, TELEFONO, FECHARESERVA, FECHAIN,",
    "FECHAOUT, DEPOSITO, PLAZO_ANULACION, IMPORTE_ANULACION, ANULADA",
    "FROM RESERVA_PROVISIONAL R WHERE CLIENTE_=:CLIENTE_",
    "AND NOT EXISTS (SELECT 1 FROM DETALLERESERVA_PROVISIONAL D",
    "  WHERE D.RESERVAPROV_=R.RESERVAPROV_ AND D.RESERVA_ IS NOT NULL AND D.HABITACION_ IS NOT "
    "NULL)",
    "ORDER BY RESERVAPROV_ ASC",
};
// Firm headers name their holder NOMBRECLIENTE, which is aliased to TITULAR so LeerCabecera reads
// both kinds by one name. TIPORESERVA is selected only here because Estado reads it only for firm
// reservations.
constexpr std::string_view kCabecerasFirmes[] = {
    "SELECT RESERVA_ AS NUMERO, LOCALIZADOR_, NOMBRECLIENTE AS TITULAR, TELEFONO, FECHARESERVA,",
    "FECHAIN, FECHAOUT, DEPOSITO, PLAZO_ANULACION, IMPORTE_ANULACION, ANULADA, TIPORESERVA",
    "FROM RESERVA_VESTORA WHERE CLIENTE_=:CLIENTE_",
    "ORDER BY RESERVA_ ASC",
};

// The room-type column is aliased to HABITACION, as the room is in kDetallesFirmes, so one
// LeerDetalle serves both kinds. Details come in the order of their NUMERO_.
constexpr std::string_view kDetallesProvisionales[] = {
    "SELECT TIPOHAB_ AS HABITACION, REGIMEN_, FECHAIN, FECHAOUT, SUPLETORIO, USOINDIVIDUAL,",
    "CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO, CANT_SUP_NINO, COMENSALES, NUMNINOS,",
    "NUMADULTOS, PRECIO FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=:NUMERO",
    "ORDER BY NUMERO_",
};
// There is no ORDER BY, so firm details come in whatever order the database returns them.
constexpr std::string_view kDetallesFirmes[] = {
    "SELECT HABITACION_ AS HABITACION, REGIMEN_, FECHAIN, FECHAOUT, SUPLETORIO, USOINDIVIDUAL,",
    "CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO, CANT_SUP_NINO, COMENSALES, NUMNINOS,",
    "NUMADULTOS, PRECIO FROM DETALLERESERVA_VESTORA WHERE RESERVA_=:NUMERO",
};

// These are the column names of the seven flags, in the order LeerDetalle stores them; the JSON
// keys in ArrayReserva follow the same order.
constexpr std::string_view kIndicadores[] = {
    "SUPLETORIO", "USOINDIVIDUAL", "CUNA", "MASCOTA", "TERCERHUESPED", "CUARTOHUESPED", "NINO",
};

// One kind of reservation: the kind code it is listed with, plus the statement lines for its
// headers and for its details.
struct Tablas {
    std::string_view tipo;
    std::span<const std::string_view> cabeceras;
    std::span<const std::string_view> detalles;
};
constexpr Tablas kProvisionales{kSinHabitacion, kCabecerasProvisionales, kDetallesProvisionales};
constexpr Tablas kFirmes{kConHabitacion, kCabecerasFirmes, kDetallesFirmes};

// A NULL date reads as 0, the same no-date value the record readers use.
TDateTime FechaOCero(const db::Query& q, std::string_view columna) {
    const db::Field f = q.FieldByName(columna);
    return f.IsNull() ? 0 : f.AsDateTime();
}

// "A" for a cancelled reservation; a live firm one carries its own kind letter, if any.
std::string Estado(const db::Query& q, bool firme) {
    // Only an ANULADA of exactly "S" counts as cancelled. A live provisional reservation, or a
    // firm one without TIPORESERVA, gets "R".
    if (q.FieldByName("ANULADA").AsString() == "S") return "A";
    if (!firme) return "R";
    const db::Field tipo = q.FieldByName("TIPORESERVA");
    return tipo.IsNull() ? "R" : tipo.AsString();
}

ReservaListada LeerCabecera(const db::Query& q, std::string_view tipo) {
    ReservaListada r;
    r.tipo = tipo;
    r.numero = q.FieldByName("NUMERO").AsInteger();
    r.localizador = q.FieldByName("LOCALIZADOR_").AsString();
    r.titular = q.FieldByName("TITULAR").AsString();
    r.telefono = q.FieldByName("TELEFONO").AsString();
    r.fecha_reserva = FechaOCero(q, "FECHARESERVA");
    r.entrada = FechaOCero(q, "FECHAIN");
    r.salida = FechaOCero(q, "FECHAOUT");
    r.deposito = q.FieldByName("DEPOSITO").AsFloat();
    r.plazo_anulacion = q.FieldByName("PLAZO_ANULACION").AsString();
    r.importe_anulacion = q.FieldByName("IMPORTE_ANULACION").AsFloat();
    // The kind comes from the table's code, and only kSinHabitacion is provisional.
    r.estado = Estado(q, !EsProvisional(tipo));
    return r;
}

DetalleListado LeerDetalle(const db::Query& q) {
    DetalleListado d;
    d.habitacion = q.FieldByName("HABITACION").AsString();
    d.regimen = q.FieldByName("REGIMEN_").AsString();
    d.entrada = FechaOCero(q, "FECHAIN");
    d.salida = FechaOCero(q, "FECHAOUT");
    for (size_t i = 0; i < d.indicadores.size(); ++i)
        d.indicadores[i] = q.FieldByName(kIndicadores[i]).AsString();
    d.cant_sup_nino = q.FieldByName("CANT_SUP_NINO").AsInteger();
    d.comensales = q.FieldByName("COMENSALES").AsInteger();
    d.num_ninos = q.FieldByName("NUMNINOS").AsInteger();
    d.num_adultos = q.FieldByName("NUMADULTOS").AsInteger();
    d.precio = q.FieldByName("PRECIO").AsFloat();
    return d;
}

void Leer(db::Transaction& tx, int cliente, const Tablas& tablas,
          std::vector<ReservaListada>& reservas) {
    db::Query cabeceras(tx);
    for (std::string_view l : tablas.cabeceras) cabeceras.Add(l);
    cabeceras.SetInteger("CLIENTE_", cliente);
    // One statement for the details of every reservation of the kind.
    db::Query detalles(tx);
    for (std::string_view l : tablas.detalles) detalles.Add(l);
    // Headers are read in the query's ascending-number order. Each reservation is appended only
    // after all its details are read, so the list keeps that order.
    for (cabeceras.Open(); !cabeceras.Eof(); cabeceras.Next()) {
        ReservaListada r = LeerCabecera(cabeceras, tablas.tipo);
        detalles.SetInteger("NUMERO", r.numero);
        for (detalles.Open(); !detalles.Eof(); detalles.Next())
            r.detalles.push_back(LeerDetalle(detalles));
        // The statement is closed after each reservation so it can reopen with the next header's
        // number.
        detalles.Close();
        reservas.push_back(std::move(r));
    }
}

}  // namespace

std::vector<ReservaListada> LeerReservasCliente(db::Transaction& tx, int cliente) {
    std::vector<ReservaListada> reservas;
    // Provisional reservations are read first, so they come before firm ones in the result; both
    // reads use the same transaction.
    Leer(tx, cliente, kProvisionales, reservas);
    Leer(tx, cliente, kFirmes, reservas);
    return reservas;
}

}  // namespace vivi::webres
