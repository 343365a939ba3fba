#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/service/cola_envios.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {

// The pieces with which the staff app's reservations are written, each on the call's
// module (its query and transaction): nothing here commits, takes the booking lock or
// catches, unless it says so.

inline constexpr std::string_view kProcedenciaMobile = "Vestora Mobile";

// The code of the booking source "Vestora Mobile", created (under a code drawn on a
// connection of its own) when the database has none. A database error is logged as
// "Error guardando procedencia de reserva: " + message and gives 0 (the statement that
// failed leaves nothing); any other failure is thrown.
int ProcedenciaVestoraMobile(LlamadaMobile& l);

// The holder as the header stores it (NOMBRECLIENTE, TELEFONO, EMAIL).
struct TitularReserva {
    std::string nombre;
    std::string telefono;  // the mobile when there is one, else the fixed phone
    std::string email;
};
// With a customer code: the customer's name "NOMBRE APELLIDO1 APELLIDO2" (single blanks,
// also around empty parts), phones and e-mail; a code of no customer gives a name of two
// blanks and nothing else. Without one (CLIENTE_ "0"): TITULAR, TLFTITULAR, EMAILTITULAR.
TitularReserva BuscarTitularReserva(LlamadaMobile& l, const TitularEnviado& enviado);

// The customer code the header stores: none (NULL) for 0.
int CodigoClienteReserva(const TitularEnviado& enviado);

// "R", the reservation date as yyyymmdd and the number in at least seven digits.
std::string LocalizadorReservaMobile(TDateTime fecha_reserva, int numero);

// Inserts the header of a new firm reservation: booked today (the service clock), its
// locator, kind 'R', neither possible nor forced, PROPAGARCAMBIOS 'S' when every room
// keeps the header's stay. Logs "Reserva N añadida correctamente a Vestora.". Gives the
// locator.
std::string InsertarCabeceraReserva(LlamadaMobile& l, int numero, const DatosReserva& datos,
                                    const TitularReserva& titular, int procedencia);

// One DEPOSITO row per deposit, in order; a payment-method code that names none is NULL.
void InsertarDepositosReserva(LlamadaMobile& l, int numero,
                              const std::vector<DepositoReservaMobile>& depositos);

// The room's DETALLERESERVA_VESTORA row (not invoiced, booked: HAB_OCUPADA 'R') and, when
// its PRECIO is 0, its prices by day (a day listed twice keeps its last price). Logs
// "Habitación H para la reserva N añadida correctamente a Vestora.".
// Binds every column of a room row that the record carries (RESERVA_, HABITACION_,
// REGIMEN_, dates, NDIAS = `ndias`, supplement marks, guests and prices), each as the
// parameter named like its column.
// Binds a customer or agency code; 0 (none) is stored as NULL.
void SetCodigoONulo(db::Query& q, std::string_view nombre, int codigo);

db::Query& AsignarColumnasHabitacion(db::Query& q, int numero, const HabitacionReservaMobile& h,
                                     int ndias);
void InsertarHabitacionReserva(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h);
// The prices by day alone, written over those stored for the reservation, room and day.
void EscribirPreciosDiaReserva(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h);

// Journals the push of the reservation's nights to the channel manager (see
// channel::AnotarEnvio), on the call's chosen database. Called just before the call's
// commit; the push runs once the result is let go, after the commit or the rollback, and
// reads on an attachment of its own. A failure of the push is logged and goes no further;
// only a module whose database is closed throws.
[[nodiscard]] ColaEnvios::Retenido AnotarEnvioReserva(LlamadaMobile& l, int numero);

}  // namespace vivi::staff
