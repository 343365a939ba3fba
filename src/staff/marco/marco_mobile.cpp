/*
 * Runs every staff-app call through one frame. For kinds A and B it first requires a login. It
 * then reads the session's credentials and database index, builds a per-call session module,
 * refills its database list and opens the chosen entry. Kind A validates the user again, and then
 * the method's body runs on a LlamadaMobile. EjecutarMarco picks one of three runners from the
 * frame's shape and kind, and on a failure inside the guarded part DescartarPendiente rolls back
 * the module's open transaction before the error is recorded. AbrirBDSesion and AbrirBDConPermiso
 * expose the opening steps to methods that handle their failures themselves.
 */
#include "staff/marco/marco_mobile.h"

#include <optional>

#include "core/service/llamada.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

// The session values of one call: login and pass are read only for kind A, while id is always read
// and indexes the module's database list, with -1 taken by Anidada as a database that is not
// there.
struct ValoresSesion {
    std::string login;
    std::string pass;
    int id = 0;
};

// Refills the session's database list and opens its entry `id` on the call's module.
void AbrirDeLista(http::CallContext& ctx, TVivizodOvoSessionData& datos, int id, Logger& log) {
    // The list is refilled before the entry is opened, because id is an index into it and an index
    // past its end throws.
    RellenarListaConexiones(ctx, datos);
    AbrirEntrada(ctx, datos, id, log);
}

// Kinds A and B need a login; without one the call ends here, with nothing opened.
bool SinLogin(http::CallContext& ctx, const MarcoMobile& marco, std::string& error, Logger& log) {
    // Kind C never needs a login; otherwise a missing "login" puts the expired-session text into
    // error and logs it, and true tells the caller to stop before anything is opened.
    if (marco.acceso == Acceso::C || ctx.session.HasValue("login")) return false;
    error = std::string(kUsuarioNoValido);
    log.EscribirLog(kError, error);
    return true;
}

ValoresSesion LeerSesion(http::CallContext& ctx, const MarcoMobile& marco) {
    ValoresSesion v;
    if (marco.acceso == Acceso::A) {
        v.login = ctx.session.StringValue("login");
        v.pass = ctx.session.StringValue("pass");
    }
    // StrToInt throws on an id that is not a number; in SimpleA and AbrirBDConPermiso this runs
    // outside any handler, so the failure leaves the frame.
    v.id = StrToInt(ctx.session.StringValue("id"));
    return v;
}

// Kind A: the session's user is checked again against the chosen database, since its
// password or rights may have changed in the product after the login.
void ComprobarUsuario(TVivizodOvoSessionData& datos, const MarcoMobile& marco,
                      const ValoresSesion& v, std::string& error) {
    if (marco.acceso != Acceso::A) return;
    TUsuario& usuario = datos.UsuarioActual();
    // The session's pair is copied into the module's current user so that ValidarUsuario checks it
    // against the chosen database; a result below 1 is a rejection.
    usuario.LOGIN = v.login;
    usuario.PASS = v.pass;
    if (usuario.ValidarUsuario() < 1) {
        usuario.LOGIN.clear();
        usuario.PASS.clear();
        throw ErrorMobile(kUsuarioNoValido);
    }
    // A missing right puts rechazo into error and then raises lanzado; SimpleA keeps rechazo
    // because RegistrarFallo leaves a non-empty error alone, while Anidada's inner handler and
    // AbrirBDConPermiso replace it with the raised text.
    if (marco.columna != nullptr && !TUsuario::Concedido(usuario.*marco.columna, marco.bit)) {
        error = std::string(marco.rechazo);
        throw ErrorMobile(marco.lanzado);
    }
}

// Three nested guards: the outer one covers the login check, session values, module construction
// and list refill; the middle one covers opening the entry; the inner one covers the user check
// and the body, and only it rolls back pending work.
void Anidada(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
             const Anidado& textos, const std::function<void(LlamadaMobile&)>& cuerpo,
             Logger& log) {
    try {
        if (SinLogin(ctx, marco, error, log)) return;
        const ValoresSesion v = LeerSesion(ctx, marco);
        // An id of -1 ends the call with the not-found text before any module is built.
        if (v.id == -1) {
            error = std::string(kBDNoEncontrada);
            log.EscribirLog(kError, error);
            return;
        }
        TVivizodOvoSessionData datos(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        // The refill sits outside the middle guard, so a failing list gets the outer text.
        RellenarListaConexiones(ctx, datos);
        try {
            AbrirEntrada(ctx, datos, v.id, log);
            try {
                ComprobarUsuario(datos, marco, v, error);
                LlamadaMobile l(ctx, datos, log);
                cuerpo(l);
            } catch (const std::exception& e) {
                // Pending work is discarded before the error is recorded, so a failed body never
                // leaves an uncommitted write behind.
                DescartarPendiente(datos);
                error = e.what();
                log.EscribirLog(kError, std::string(textos.interno) + e.what());
            }
        } catch (const std::exception& e) {
            error = std::string(textos.medio) + e.what();
            log.EscribirLog(kError, error);
        }
    } catch (const std::exception& e) {
        error = std::string(textos.externo) + e.what();
        log.EscribirLog(kError, error);
    }
}

// Logs the failure; a call that failed never comes back with an empty `error`, which the
// app would take for a successful call with nothing to show.
void RegistrarFallo(Logger& log, const Simple& forma, const std::exception& e, std::string& error) {
    // For example, texto "Error obteniendo habitaciones" with conMensaje false logs just that text
    // whatever the message; with conMensaje true and a message "timeout", the text becomes the two
    // joined.
    std::string texto =
        forma.conMensaje ? std::string(forma.texto) + e.what() : std::string(forma.texto);
    log.EscribirLog(kError, texto);
    if (error.empty()) error = std::move(texto);
}

// Session reading and the opening of the database run unguarded, so their failures propagate out
// of EjecutarMarco instead of being written into error.
void SimpleA(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
             const Simple& forma, const std::function<void(LlamadaMobile&)>& cuerpo, Logger& log) {
    if (SinLogin(ctx, marco, error, log)) return;
    const ValoresSesion v = LeerSesion(ctx, marco);
    TVivizodOvoSessionData datos(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
    AbrirDeLista(ctx, datos, v.id, log);
    try {
        ComprobarUsuario(datos, marco, v, error);
        LlamadaMobile l(ctx, datos, log);
        cuerpo(l);
    } catch (const std::exception& e) {
        DescartarPendiente(datos);
        RegistrarFallo(log, forma, e, error);
    }
}

void SimpleBC(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
              const Simple& forma, const std::function<void(LlamadaMobile&)>& cuerpo, Logger& log) {
    // Held in an optional so the handler knows whether a module exists to roll back: a failure in
    // LeerSesion happens before emplace.
    std::optional<TVivizodOvoSessionData> datos;
    try {
        if (SinLogin(ctx, marco, error, log)) return;
        const ValoresSesion v = LeerSesion(ctx, marco);
        datos.emplace(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        AbrirDeLista(ctx, *datos, v.id, log);
        LlamadaMobile l(ctx, *datos, log);
        cuerpo(l);
    } catch (const std::exception& e) {
        if (datos) DescartarPendiente(*datos);
        RegistrarFallo(log, forma, e, error);
    }
}

}  // namespace

// The module has one shared query; closing and clearing it first makes every Sql start a fresh
// statement, and it also closes any result still being read from it.
db::Query& LlamadaMobile::Sql(std::string_view sql) {
    db::Query& q = datos_.IBQuery();
    q.Close();
    q.Clear();
    q.Add(sql);
    return q;
}

void EjecutarMarco(http::CallContext& ctx, std::string& error, const MarcoMobile& marco,
                   const std::function<void(LlamadaMobile&)>& cuerpo) {
    // With Conservar, a client text already in error stays there and stops RegistrarFallo from
    // writing its own text.
    if (marco.error == ErrorEntrada::Limpiar) error.clear();
    Logger& log = LlamadaDe(ctx).Log();
    // The nested shape is used whatever the kind; otherwise kind A goes to SimpleA and kinds B and
    // C to SimpleBC.
    if (const auto* anidado = std::get_if<Anidado>(&marco.forma)) {
        Anidada(ctx, error, marco, *anidado, cuerpo, log);
    } else if (marco.acceso == Acceso::A) {
        SimpleA(ctx, error, marco, std::get<Simple>(marco.forma), cuerpo, log);
    } else {
        SimpleBC(ctx, error, marco, std::get<Simple>(marco.forma), cuerpo, log);
    }
}

std::mutex& LlamadaMobile::CerrojoReservas() { return LlamadaDe(ctx_).CerrojoReservas(); }

void AbrirBDSesion(http::CallContext& ctx, TVivizodOvoSessionData& datos, Logger& log) {
    // No login or kind check here: the session's id is opened as it stands.
    AbrirDeLista(ctx, datos, StrToInt(ctx.session.StringValue("id")), log);
}

// Returns false with error set when there is no login or the user or right is refused; only
// ErrorMobile is caught, so database failures propagate. The frame must have the Simple shape,
// since std::get<Simple> throws std::bad_variant_access on Anidado.
bool AbrirBDConPermiso(http::CallContext& ctx, TVivizodOvoSessionData& datos,
                       const MarcoMobile& marco, std::string& error, Logger& log) {
    if (SinLogin(ctx, marco, error, log)) return false;
    const ValoresSesion v = LeerSesion(ctx, marco);
    AbrirDeLista(ctx, datos, v.id, log);
    try {
        ComprobarUsuario(datos, marco, v, error);
        return true;
    } catch (const ErrorMobile& e) {
        DescartarPendiente(datos);
        error = e.what();
        log.EscribirLog(kError, std::string(std::get<Simple>(marco.forma).texto) + e.what());
        return false;
    }
}

void DescartarPendiente(TVivizodOvoSessionData& datos) {
    // With no database open there is no transaction to roll back; a Rollback that throws is
    // swallowed so that the caller's own error reporting still runs.
    if (!datos.BDAbierta()) return;
    try {
        if (datos.IBTransaction().active()) datos.IBTransaction().Rollback();
    } catch (const std::exception&) {
        // The connection is gone, and the pending work with it.
    }
}

}  // namespace vivi::staff
