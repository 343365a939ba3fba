/*
 * Finds or creates the FORMAPAGO row named "PAGO WEB" in the caller's transaction.
 * ObtenerFormaPagoWeb first reads the row through BuscarPagoWeb. Only when the row is missing does
 * it call InsertarConCodigoLibre, using PrimerCodigoLibreFormaPago as the source of free codes,
 * and insert the row with the code it settles on.
 */
#include "staff/seguimiento/forma_pago_web.h"

#include <optional>
#include <string_view>

#include "core/db/query.h"
#include "core/records/codigo_libre.h"
#include "core/records/objeto_vestora.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kNombrePagoWeb = "PAGO WEB";

constexpr std::string_view kCodigosFormaPago =
    "SELECT FORMAPAGO_ FROM FORMAPAGO WHERE FORMAPAGO_ >= :DESDE ORDER BY FORMAPAGO_ ASC";
constexpr std::string_view kSelectPagoWeb =
    "SELECT FORMAPAGO_, CC FROM FORMAPAGO WHERE FORMAPAGO = :FORMAPAGO ORDER BY FORMAPAGO_ ASC";
constexpr std::string_view kInsertPagoWeb =
    "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO, NUMEROVTOS, DIA1) "
    "VALUES (:FORMAPAGO_, :FORMAPAGO, 1, 1)";

std::optional<FormaPagoWeb> BuscarPagoWeb(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectPagoWeb);
    q.SetString("FORMAPAGO", kNombrePagoWeb);
    q.Open();
    // With no matching row this gives nullopt so that the caller creates one; with several, only
    // the first row, the one with the lowest code, is read.
    if (q.Eof()) return std::nullopt;
    FormaPagoWeb f{q.get<int>("FORMAPAGO_"),
                   q.get<std::optional<std::string>>("CC").value_or(std::string())};
    q.Close();
    return f;
}

}  // namespace

int PrimerCodigoLibreFormaPago(db::Transaction& tx, int desde) {
    db::Query q(tx);
    q.Add(kCodigosFormaPago);
    return PrimerCodigoLibreDesde(q, "FORMAPAGO_", desde);
}

FormaPagoWeb ObtenerFormaPagoWeb(db::Transaction& tx) {
    if (auto existente = BuscarPagoWeb(tx)) return *existente;
    const int codigo = InsertarConCodigoLibre(
        [&](int desde) { return PrimerCodigoLibreFormaPago(tx, desde); },
        [&](int libre) {
            db::Query q(tx);
            q.Add(kInsertPagoWeb);
            q.SetInteger("FORMAPAGO_", libre).SetString("FORMAPAGO", kNombrePagoWeb);
            // The statement fixes NUMEROVTOS and DIA1 at 1 and leaves CC unset, which is why the
            // result's account is empty.
            q.Execute();
        });
    return FormaPagoWeb{codigo, std::string()};
}

}  // namespace vivi::staff
