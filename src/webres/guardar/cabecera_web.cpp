/*
 * Writes a web reservation's header row into RESERVA_VESTORA or RESERVA_PROVISIONAL, chosen by
 * DatosCabecera::firme. It also builds the check that finds that row again.
 * InsertarCabeceraReserva picks the statement, binds its parameters, derives the locator with
 * Localizador, and returns it. ComprobacionCabecera wraps the matching SELECT in a db::RowCheck so
 * that a save whose commit answer was lost can be confirmed.
 */
#include "webres/guardar/cabecera_web.h"

#include <string>
#include <string_view>

#include "core/db/query.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

// Only the firm statement has TIPORESERVA. The provisional one names its key RESERVAPROV_ and its
// holder column TITULAR, but both bind the same parameter names, so a single run of Set calls
// serves either.
constexpr std::string_view kInsertarCabeceraFirme[] = {
    "INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, TELEFONO, EMAIL, FECHARESERVA, "
    "PROCEDENCIA_, DEPOSITO, CLIENTE_, ",
    "PLAZO_ANULACION, IMPORTE_ANULACION, LOCALIZADOR_, TIPORESERVA, CONFIRMADA, POSIBLE, "
    "OBSERVACIONES) ",
    "VALUES (:RESERVA_, :TITULAR, :TELEFONO, :EMAIL, CURRENT_TIMESTAMP, :PROCEDENCIA, "
    ":DEPOSITO, :CLIENTE_, :PLAZO_ANULACION, :IMPORTE_ANULACION, :LOCALIZADOR_, ",
    ":TIPORESERVA, :CONFIRMADA, :POSIBLE, :OBSERVACIONES)",
};
constexpr std::string_view kInsertarCabeceraProvisional[] = {
    "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, TITULAR, TELEFONO, EMAIL, FECHARESERVA, "
    "PROCEDENCIA_, DEPOSITO, CLIENTE_, ",
    "PLAZO_ANULACION, IMPORTE_ANULACION, LOCALIZADOR_, CONFIRMADA, POSIBLE, OBSERVACIONES) ",
    "VALUES (:RESERVA_, :TITULAR, :TELEFONO, :EMAIL, CURRENT_TIMESTAMP, :PROCEDENCIA, "
    ":DEPOSITO, :CLIENTE_, :PLAZO_ANULACION, :IMPORTE_ANULACION, :LOCALIZADOR_, ",
    ":CONFIRMADA, :POSIBLE, :OBSERVACIONES)",
};

// The search matches the locator as well as the number, so a header under the same number but
// another locator does not count as found.
constexpr std::string_view kBuscarCabeceraFirme =
    "SELECT RESERVA_ FROM RESERVA_VESTORA WHERE RESERVA_ = :RESERVA_ AND LOCALIZADOR_ = :LOC";
constexpr std::string_view kBuscarCabeceraProvisional =
    "SELECT RESERVAPROV_ FROM RESERVA_PROVISIONAL "
    "WHERE RESERVAPROV_ = :RESERVA_ AND LOCALIZADOR_ = :LOC";

// Sets at most one of the two flags. Any other text leaves both unbound.
void SetEstado(db::Query& q, const std::string& estado) {
    if (estado == "Confirmada") {
        q.SetString("CONFIRMADA", "S");
    } else if (estado == "No Confirmada") {
        q.SetString("CONFIRMADA", "N");
    } else if (estado == "Posible") {
        q.SetString("POSIBLE", "S");
    }
}

}  // namespace

std::string InsertarCabeceraReserva(db::Transaction& tx, const CabeceraReserva& cabecera,
                                    const DatosCabecera& datos) {
    db::Query q(tx);
    if (datos.firme) {
        for (std::string_view l : kInsertarCabeceraFirme) q.Add(l);
        // Firm web headers are always stored with reservation type "R".
        q.SetString("TIPORESERVA", "R");
    } else {
        for (std::string_view l : kInsertarCabeceraProvisional) q.Add(l);
    }
    // The locator is built once from the firm flag, the reservation date and the number, so the
    // string stored is the same one returned.
    const std::string localizador = Localizador(datos.firme, cabecera.fecha_reserva, datos.numero);
    q.SetInteger("RESERVA_", datos.numero);
    q.SetString("TITULAR", datos.titular);
    q.SetString("TELEFONO", cabecera.telefono);
    q.SetString("EMAIL", datos.email);
    q.SetInteger("PROCEDENCIA", datos.procedencia);
    q.SetFloat("DEPOSITO", cabecera.deposito);
    // Parameters not bound here (customer, notice, fee, remarks) are the ones the header contract
    // stores as NULL.
    if (datos.cliente) q.SetInteger("CLIENTE_", *datos.cliente);
    if (cabecera.plazo_anulacion > 0) q.SetInteger("PLAZO_ANULACION", cabecera.plazo_anulacion);
    if (cabecera.importe_anulacion > 0) q.SetFloat("IMPORTE_ANULACION", cabecera.importe_anulacion);
    q.SetString("LOCALIZADOR_", localizador);
    SetEstado(q, datos.estado_reserva);
    if (datos.observaciones) q.SetString("OBSERVACIONES", *datos.observaciones);
    q.Execute();
    return localizador;
}

// The first argument is the human-readable label of the check; the SELECT is chosen by the same
// firm flag as the insert.
db::CommitCheck ComprobacionCabecera(int numero, bool firme, const std::string& localizador) {
    return db::RowCheck(
        "la reserva " + std::to_string(numero) + " (localizador " + localizador + ")",
        std::string(firme ? kBuscarCabeceraFirme : kBuscarCabeceraProvisional),
        [numero, localizador](db::Query& q) {
            q.SetInteger("RESERVA_", numero);
            q.SetString("LOC", localizador);
        });
}

}  // namespace vivi::webres
