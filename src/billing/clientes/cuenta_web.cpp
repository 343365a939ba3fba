/*
 * Looks up web customers in CLIENTE by e-mail and password, by e-mail alone or by document number.
 * It also changes a web password and returns a stored one. Each lookup builds a query on the
 * call's transaction and, through PrimerCodigo, reads only the first row's CLIENTE_, so duplicates
 * resolve to whichever row the database returns first. HacerLogin and CambioPass share
 * ClienteLogin, and CambioPass is the only function that writes and commits.
 */
#include "billing/clientes/cuenta_web.h"

#include <optional>
#include <string_view>

#include "webres/records/codigo_cliente.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/log/logger.h"
#include "core/service/llamada.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kClienteLogin =
    "SELECT CLIENTE_ FROM CLIENTE WHERE email=:email AND passweb=:pass";
constexpr std::string_view kClientePorEmail = "SELECT CLIENTE_ FROM CLIENTE WHERE email=:email";
constexpr std::string_view kClientePorDni = "SELECT CLIENTE_ FROM CLIENTE WHERE dni=:dni";
constexpr std::string_view kCambiarPass[] = {"UPDATE CLIENTE SET passweb=:pass",
                                             "WHERE CLIENTE_=:CLIENTE_"};
constexpr std::string_view kPasswordWeb = "SELECT PASSWEB FROM CLIENTE WHERE email=:email";

constexpr std::string_view kFaltanDatosCambio =
    "Error. Para poder hacer un cambio de contraseña se deben indicar email, contraseña "
    "antigua y contraseña nueva";
constexpr std::string_view kNoExisteClienteLogin =
    "No existe ningún cliente con ese usuario y contraseña";
constexpr std::string_view kErrorCambioPass = "Error modificando contraseña del cliente";

// The customer code of the first row of a one-column select, if there is a row. A NULL
// code reads as 0.
std::optional<int> PrimerCodigo(db::Query& q) {
    q.Open();
    std::optional<int> codigo;
    if (!q.Eof()) codigo = q.get<int>("CLIENTE_");
    q.Close();
    return codigo;
}

std::optional<int> ClienteLogin(db::Transaction& tx, const std::string& email,
                                const std::string& pass) {
    db::Query q(tx);
    q.Add(kClienteLogin);
    q.SetString("email", email);
    q.SetString("pass", pass);
    return PrimerCodigo(q);
}

// Runs a select with one string parameter named by clave and answers 0 when no row matches. A
// missing customer and one stored with a NULL code therefore look the same to the caller.
int ClientePor(http::CallContext& ctx, std::string_view select, std::string_view clave,
               const std::string& valor) {
    db::Query q(LlamadaDe(ctx).Tx());
    q.Add(select);
    q.SetString(clave, valor);
    return PrimerCodigo(q).value_or(0);
}

}  // namespace

int HacerLogin(http::CallContext& ctx, const std::string& email, const std::string& pass) {
    // An empty e-mail or password answers 0 before any query runs, so a blank login matches no
    // customer.
    if (email.empty() || pass.empty()) return 0;
    return ClienteLogin(LlamadaDe(ctx).Tx(), email, pass).value_or(0);
}

int ExisteCliente(http::CallContext& ctx, const std::string& email) {
    return ClientePor(ctx, kClientePorEmail, "email", email);
}

int ExisteClienteDNI(http::CallContext& ctx, const std::string& dni) {
    return ClientePor(ctx, kClientePorDni, "dni", dni);
}

std::string CambioPass(http::CallContext& ctx, const std::string& email,
                       const std::string& AntiguoPass, const std::string& NuevoPass) {
    // All three values must be present before the old password is checked against the database.
    if (email.empty() || AntiguoPass.empty() || NuevoPass.empty())
        return std::string(kFaltanDatosCambio);
    Llamada& l = LlamadaDe(ctx);
    const std::optional<int> codigo = ClienteLogin(l.Tx(), email, AntiguoPass);
    // A wrong e-mail or old password gives the not-found text, not an error from the database.
    if (!codigo) return std::string(kNoExisteClienteLogin);
    // A matching row whose code is 0 or less, as a NULL code reads, gets an empty reply and no
    // update.
    if (*codigo <= 0) return {};
    try {
        db::Query q(l.Tx());
        for (std::string_view linea : kCambiarPass) q.Add(linea);
        q.SetString("pass", NuevoPass);
        q.SetInteger("CLIENTE_", *codigo);
        q.Execute();
        // The commit follows the update only when Execute succeeded. A DbError from either is
        // logged and answered as the error text.
        l.Commit();
    } catch (const db::DbError&) {
        l.Log().EscribirLog(kError, std::string(kErrorCambioPass));
        return std::string(kErrorCambioPass);
    }
    // The same text is written to the log and answered to the caller.
    std::string hecho = "Modificada contraseña del cliente " + webres::CodigoCliente6(*codigo);
    l.Log().EscribirLog(kInfo, hecho);
    return hecho;
}

std::string RecuperarPass(http::CallContext& ctx, const std::string& email) {
    // An empty e-mail answers kNoExisteUsuario without touching the database.
    if (email.empty()) return kNoExisteUsuario;
    Llamada& l = LlamadaDe(ctx);
    db::Query q(l.Tx());
    q.Add(kPasswordWeb);
    q.SetString("email", email);
    q.Open();
    if (q.Eof()) return kNoExisteUsuario;
    // When several customers share the e-mail, the first row's PASSWEB is answered, even if it is
    // empty.
    return q.FieldByName("PASSWEB").AsString();
}

}  // namespace vivi::billing
