#pragma once

#include <optional>
#include <string>

#include "core/db/commit_check.h"
#include "core/db/transaction.h"
#include "webres/records/cabecera_reserva.h"

namespace vivi::webres {

// What a new web reservation's header holds besides the booking engine's header record.
struct DatosCabecera {
    int numero = 0;
    bool firme = false;  // RESERVA_VESTORA (locator "R"), else RESERVA_PROVISIONAL ("P")
    int procedencia = 0;
    std::optional<int> cliente;  // CLIENTE_, NULL when none
    std::string titular;         // TITULAR / NOMBRECLIENTE
    std::string email;
    std::optional<std::string> observaciones;
    std::string estado_reserva;  // [Reservas] EstadoReserva
};

// Inserts the header (FECHARESERVA is the database server's now; the stay dates are left
// to the detail saver) and returns its locator. The state "Confirmada", "No Confirmada"
// or "Posible" (exact, case-sensitive) sets CONFIRMADA S, CONFIRMADA N or POSIBLE S; any
// other value leaves both NULL. A notice or fee not above 0 is stored as NULL.
std::string InsertarCabeceraReserva(db::Transaction& tx, const CabeceraReserva& cabecera,
                                    const DatosCabecera& datos);

// Finds a reservation's header (firm: RESERVA_VESTORA, else RESERVA_PROVISIONAL) by its
// number and locator, for a save whose commit's answer was lost.
db::CommitCheck ComprobacionCabecera(int numero, bool firme, const std::string& localizador);

}  // namespace vivi::webres
