#include "webres/guardar/primer_codigo_libre.h"

#include <limits>
#include <string_view>

#include "core/db/query.h"
#include "core/records/objeto_vestora.h"

namespace vivi::webres {
namespace {

// Each select names its key CODIGO and returns the codes in ascending order.
constexpr std::string_view kCodigosReservaFirme =
    "SELECT RESERVA_ AS CODIGO FROM RESERVA_VESTORA WHERE RESERVA_ >= 1 ORDER BY RESERVA_ ASC";
constexpr std::string_view kCodigosReservaProvisional =
    "SELECT RESERVAPROV_ AS CODIGO FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ >= 1 "
    "ORDER BY RESERVAPROV_ ASC";
constexpr std::string_view kCodigosProcedencia =
    "SELECT PROCEDENCIA_ AS CODIGO FROM PROCEDENCIA WHERE PROCEDENCIA_ >= 1 "
    "ORDER BY PROCEDENCIA_ ASC";
constexpr std::string_view kCodigosCliente =
    "SELECT CLIENTE_ AS CODIGO FROM CLIENTE WHERE CLIENTE_ >= 1 ORDER BY CLIENTE_ ASC";

int PrimerCodigoLibre(db::Transaction& tx, std::string_view select, int desde) {
    db::Query q(tx);
    q.Add(select);
    q.Open();
    return PrimerCodigoLibreDe(q, "CODIGO", std::numeric_limits<int>::max(), desde);
}

}  // namespace

int GetPrimerCodigoLibreReserva(db::Transaction& tx, bool firme, int desde) {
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
