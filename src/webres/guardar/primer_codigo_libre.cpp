/*
 * Finds the first unused code of the firm and provisional reservation, booking-source and customer
 * tables. Each table has a select that names its key CODIGO and is bounded below by :DESDE.
 * PrimerCodigoLibre builds that select on the caller's transaction and hands the query to
 * PrimerCodigoLibreDesde, which reads the CODIGO column starting from `desde`.
 */
#include "webres/guardar/primer_codigo_libre.h"

#include <string_view>

#include "core/db/query.h"
#include "core/records/objeto_vestora.h"

namespace vivi::webres {
namespace {

// Each select names its key CODIGO and returns the codes from :DESDE up in ascending order.
constexpr std::string_view kCodigosReservaFirme =
    "SELECT RESERVA_ AS CODIGO FROM RESERVA_VESTORA WHERE RESERVA_ >= :DESDE ORDER BY RESERVA_ ASC";
constexpr std::string_view kCodigosReservaProvisional =
    "SELECT RESERVAPROV_ AS CODIGO FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ >= :DESDE "
    "ORDER BY RESERVAPROV_ ASC";
constexpr std::string_view kCodigosProcedencia =
    "SELECT PROCEDENCIA_ AS CODIGO FROM PROCEDENCIA WHERE PROCEDENCIA_ >= :DESDE "
    "ORDER BY PROCEDENCIA_ ASC";
constexpr std::string_view kCodigosCliente =
    "SELECT CLIENTE_ AS CODIGO FROM CLIENTE WHERE CLIENTE_ >= :DESDE ORDER BY CLIENTE_ ASC";

int PrimerCodigoLibre(db::Transaction& tx, std::string_view select, int desde) {
    db::Query q(tx);
    q.Add(select);
    return PrimerCodigoLibreDesde(q, "CODIGO", desde);
}

}  // namespace

int GetPrimerCodigoLibreReserva(db::Transaction& tx, bool firme, int desde) {
    // `firme` picks RESERVA_VESTORA; false picks RESERVA_PROVISIONAL, whose codes are counted
    // separately.
    return PrimerCodigoLibre(tx, firme ? kCodigosReservaFirme : kCodigosReservaProvisional,
                             desde);
}

int GetPrimerCodigoLibreProcedencia(db::Transaction& tx, int desde) {
    return PrimerCodigoLibre(tx, kCodigosProcedencia, desde);
}

int GetPrimerCodigoLibreCliente(db::Transaction& tx, int desde) {
    return PrimerCodigoLibre(tx, kCodigosCliente, desde);
}

}  // namespace vivi::webres
