#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/call_context.h"
#include "core/http/values.h"
#include "core/log/logger.h"
#include "core/records/usuario.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "staff/marco/error_mobile.h"

namespace vivi::staff {

inline constexpr std::string_view kUsuarioNoValido =
    "Vestora Mobile. Usuario no válido. Sesión expirada";
inline constexpr std::string_view kBDNoEncontrada = "Base de datos no encontrada en Vestora";

// What a staff-app method requires of its session before it touches the chosen database.
enum class Acceso {
    A,  // a login, the session's user validated again, and the method's right
    B,  // a login only
    C,  // nothing: the session's "id" is read as it is (no login: the call fails on it)
};

// The client's `error` at entry: cleared, or left as the client sent it.
enum class ErrorEntrada { Limpiar, Conservar };

// Failure handling in three nested levels: the outer one (everything) puts outer + message
// into `error`, the middle one (from the opening of the database) middle + message, the
// inner one (from the user check) the message alone, and logs inner + message.
struct Anidado {
    std::string_view externo;
    std::string_view medio;
    std::string_view interno;
};

// Failure handling in one level: the text (followed by the message when conMensaje) is
// logged and `error` is left alone. Kind A guards from the user check on, so a session
// value or a database list that fails before it becomes the server's error reply; kinds
// B and C guard the whole call.
struct Simple {
    std::string_view texto{};
    bool conMensaje = true;
};

struct MarcoMobile {
    Acceso acceso = Acceso::A;
    ErrorEntrada error = ErrorEntrada::Limpiar;
    // Kind A: the right tested; columna nullptr tests the user alone.
    int TUsuario::*columna = nullptr;
    int bit = 0;
    std::string_view rechazo{};  // put into `error` when the right is missing
    std::string_view lanzado{};  // text of the failure raised then (what the handler logs)
    std::variant<Anidado, Simple> forma = Simple{};
};

// What a method's own work gets: the call's module on the chosen database.
class LlamadaMobile {
  public:
    LlamadaMobile(http::CallContext& ctx, TVivizodOvoSessionData& datos, Logger& log)
        : ctx_(ctx), datos_(datos), log_(log) {}

    // The module's query, closed and emptied, with the statement's text added.
    db::Query& Sql(std::string_view sql);
    db::Query& IBQuery() { return datos_.IBQuery(); }
    db::Transaction& IBTransaction() { return datos_.IBTransaction(); }
    // Keeps the call's writes; what is not committed is rolled back when the call ends.
    void Commit() { datos_.Commit(); }
    // For a write that answers a number: see TVivizodOvoSessionData::Commit.
    void Commit(const db::CommitCheck& check) { datos_.Commit(check); }
    void Rollback() { datos_.Rollback(); }
    TUsuario& UsuarioActual() { return datos_.UsuarioActual(); }
    TVivizodOvoSessionData& Datos() { return datos_; }
    TConfiguracion& Configuracion() { return datos_.Configuracion(); }
    Logger& Log() { return log_; }
    void EscribirLog(std::uint8_t nivel, std::string_view texto) { log_.EscribirLog(nivel, texto); }
    http::CallContext& Ctx() { return ctx_; }
    // The service's booking lock: held from an availability check or the draw of a new
    // number to the commit of the write that depends on it.
    std::mutex& CerrojoReservas();

  private:
    http::CallContext& ctx_;
    TVivizodOvoSessionData& datos_;
    Logger& log_;
};

// Runs one staff-app call: access check, per-call module on the database of the session's
// "id", the method's own work, failure handling of the method's shape, release of the
// module on every path.
void EjecutarMarco(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
                   const std::function<void(LlamadaMobile&)>& cuerpo);

// The same for a method with a result: `vacio` is the result when the work does not run;
// the work fills the result in place, so a failure returns what it had built by then.
template <class R, class Cuerpo>
R EjecutarMobile(http::CallContext& ctx, std::string& error, const MarcoMobile& marco, R vacio,
                 Cuerpo&& cuerpo) {
    R resultado = std::move(vacio);
    EjecutarMarco(ctx, error, marco, [&](LlamadaMobile& l) { cuerpo(l, resultado); });
    return resultado;
}

// Kind C for a method that handles its failures itself: opens the database of the
// session's "id" on the caller's module. Throws what those steps of the frame throw (an
// "id" that is not a number, an index past the list); a database that does not open is
// logged and left closed, so the first statement fails.
void AbrirBDSesion(http::CallContext& ctx, TVivizodOvoSessionData& datos, Logger& log);

// Kind A's check for a method that handles its failures itself, in place of
// AbrirBDSesion: without a login nothing is opened; otherwise the session's database is
// opened and its user validated again and tested for `marco`'s right. On a refusal
// `error` holds the refusal (or the expired-session text), the log gets `marco.forma`'s
// text followed by it, and the result is false. A database failure is raised.
bool AbrirBDConPermiso(http::CallContext& ctx, TVivizodOvoSessionData& datos,
                       const MarcoMobile& marco, std::string& error, Logger& log);

// Rolls back what a failed call left pending on the module, whether or not it wrote;
// never throws (a lost connection has taken the pending work with it).
void DescartarPendiente(TVivizodOvoSessionData& datos);

// An empty JSON array / object result.
inline http::JsonValue ArrayVacio() { return {http::Json::array()}; }
inline http::JsonValue ObjetoVacio() { return {http::Json::object()}; }

}  // namespace vivi::staff
