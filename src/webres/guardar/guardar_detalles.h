#pragma once

#include <string>
#include <string_view>

#include "catalog/forms/formatos.h"
#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "core/log/logger.h"
#include "core/time/datetime.h"
#include "webres/records/estancia_reserva.h"

namespace vivi::webres {

// How one reservation's details are written.
struct DestinoDetalles {
    int numero = 0;                   // RESERVAPROV_ or RESERVA_ of the header
    std::string_view tipo;            // "SINH": provisional tables; any other kind: firm tables
    bool reescribiendo = false;       // the reservation's details are being written again: its own
                                      // rows do not take rooms away from the count
    bool asignar = false;             // firm: field 1 is the room type a room is picked from;
                                      // otherwise field 1 is the room itself
    catalog::FormatoNumeros formato;  // the separator of the list's amounts
    bool habitacion_o_tipo = false;   // firm, without `asignar`: field 1 names the room to
                                      // check and store when HABITACION has it; otherwise
                                      // it is the room type a room is picked from
};

// Writes the booked rooms of a `DetallesReserva` list in list order, each after counting
// the free rooms of its type for its stay, and widens the header's stay so that it covers
// every detail (a header's dates only ever grow). Stops at the first detail for which no
// room is free (or, with `asignar`, no room can be picked), logs "No quedan habitaciones
// de tipo ..." and answers false; an empty list answers false too. True when every
// detail was written.
//
// Runs in the caller's transaction and commits nothing: the caller commits on true and
// rolls back otherwise, and holds the booking lock from before this call to its commit.
// The caller has checked the list with ComprobarDetallesReserva before its first write.
// Throws catalog::ErrorConversion for a malformed group, the errors of ComprobarEstancia
// for a stay it refuses, db::DbError for a database error; the rows written before stay
// in the transaction.
bool GuardarDetallesReserva(db::Transaction& tx, const ServiceSettings& ini, Logger& log,
                            const DestinoDetalles& destino, std::string_view detalles);

// What a save or modification checks of its detail list before it writes anything: every
// group reads, every line's stay passes ComprobarEstancia, and so does the stay the lines
// give the header (the first arrival to the last departure), which GuardarDetallesReserva
// widens to cover them all; the lines pass TamanoReserva (no more than
// kMaxHabitacionesReserva, their nights added up within their limit), so one save walks a
// bounded amount of work under the booking lock. Throws as GuardarDetallesReserva does
// (PeriodoDemasiadoLargo for a list beyond those bounds); an empty list passes.
void ComprobarDetallesReserva(const ServiceSettings& ini, std::string_view detalles,
                              catalog::FormatoNumeros formato);

}  // namespace vivi::webres
