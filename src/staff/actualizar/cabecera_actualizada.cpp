/*
 * Rewrites a stored firm reservation's header row and replaces its deposit rows, using statements
 * from the call's LlamadaMobile. ActualizarCabeceraReserva runs a single UPDATE keyed on RESERVA_
 * and throws when no row matched. ReemplazarDepositosReserva deletes all the reservation's
 * deposits and then writes the record's. Neither commits; that is the caller's job.
 */
#include "staff/actualizar/cabecera_actualizada.h"

#include <string_view>

namespace vivi::staff {
namespace {

// POSIBLE is always set to 'N' whatever the record holds; every other column is bound from the
// record or the holder.
constexpr std::string_view kActualizarCabecera =
    "UPDATE RESERVA_VESTORA SET FECHAIN = :FECHAIN, FECHAOUT = :FECHAOUT, NDIAS = :NDIAS, "
    "NOMBRECLIENTE = :NOMBRECLIENTE, TELEFONO = :TELEFONO, EMAIL = :EMAIL, "
    "CLIENTE_ = :CLIENTE_, AGENCIA_ = :AGENCIA_, CONFIRMADA = :CONFIRMADA, POSIBLE = 'N', "
    "DTO_ESTANCIA = :DTO_ESTANCIA, DTO_SUPLEMENTOS = :DTO_SUPLEMENTOS, "
    "OBSERVACIONES = :OBSERVACIONES, DEPOSITO = :DEPOSITO WHERE RESERVA_ = :RESERVA_";

constexpr std::string_view kBorrarDepositos = "DELETE FROM DEPOSITO WHERE RESERVA_ = :RESERVA_";

}  // namespace

void ActualizarCabeceraReserva(LlamadaMobile& l, int numero, const std::string& texto,
                               const CabeceraReservaMobile& cabecera, const TitularEnviado& enviado,
                               const TitularReserva& titular) {
    const EstanciaReserva& e = cabecera.estancia;
    db::Query& q = l.Sql(kActualizarCabecera);
    // NDIAS is the difference of the two day numbers: in on day 100 and out on day 103 gives 3.
    q.SetDate("FECHAIN", e.FECHAIN)
        .SetDate("FECHAOUT", e.FECHAOUT)
        .SetInteger("NDIAS", DateOf(e.FECHAOUT) - DateOf(e.FECHAIN))
        .SetString("NOMBRECLIENTE", titular.nombre)
        .SetString("TELEFONO", titular.telefono)
        .SetString("EMAIL", titular.email)
        .SetString("CONFIRMADA", cabecera.confirmada ? "S" : "N")
        .SetFloat("DTO_ESTANCIA", cabecera.DTO_ESTANCIA)
        .SetFloat("DTO_SUPLEMENTOS", cabecera.DTO_SUPLEMENTOS)
        .SetString("OBSERVACIONES", cabecera.OBSERVACIONES)
        .SetFloat("DEPOSITO", cabecera.DEPOSITO)
        .SetInteger("RESERVA_", numero);
    SetCodigoONulo(q, "CLIENTE_", CodigoClienteReserva(enviado));
    SetCodigoONulo(q, "AGENCIA_", cabecera.AGENCIA_);
    // A zero row count means no such reservation; the throw reaches the caller, which discards
    // what is pending.
    if (q.Execute() == 0) throw ErrorMobile("la reserva " + texto + " no existe.");
    l.EscribirLog(kInfo, "Reserva " + texto + " actualizada correctamente a Vestora.");
}

void ReemplazarDepositosReserva(LlamadaMobile& l, int numero,
                                const std::vector<DepositoReservaMobile>& depositos) {
    // The delete's row count is not checked, so a reservation with no deposits stored is not an
    // error.
    l.Sql(kBorrarDepositos).SetInteger("RESERVA_", numero).Execute();
    InsertarDepositosReserva(l, numero, depositos);
}

}  // namespace vivi::staff
