#include "staff/sesion/metodos_sesion.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/config/comma_text.h"
#include "core/db/error_pasajero.h"
#include "core/http/clave_direccion.h"
#include "core/service/intentos_login.h"
#include "core/service/llamada.h"
#include "core/service/tvivizodovo.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "staff/marco/marco_mobile.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kLoginsALaVez =
    "Demasiados logins a la vez. Vuelva a intentarlo dentro de unos segundos.";

// GetListaBDTest traces every step of the list; GetListaBD writes only its result line.
class Traza {
  public:
    Traza(Logger& log, bool activa) : log_(log), activa_(activa) {}
    void operator()(std::string_view texto) const {
        if (activa_) log_.EscribirLog(kError, texto);
    }

  private:
    Logger& log_;
    bool activa_;
};

http::JsonValue ListaBD(http::CallContext& ctx, bool trazar) {
    Logger& log = LlamadaDe(ctx).Log();
    const Traza traza(log, trazar);
    http::JsonValue resultado{http::Json::array()};
    traza("Linea1");
    std::optional<TVivizodOvoSessionData> datos;
    try {
        traza("Antes de crear sesion");
        datos.emplace(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        traza("Despues de crear sesion");
        traza("Creando lista de conexiones");
        traza("Añadiendo conexiones bd a la lista de conexiones");
        RellenarListaConexiones(ctx, *datos);
        traza("Conexiones añadidas a la lista");
        const auto& lista = InstanciaDe(ctx).ListaConexiones;
        traza("Comienzo del FOR");
        for (size_t i = 0; i < lista.size(); ++i) {
            const std::string n = std::to_string(i);
            traza("Iteracion " + n + " bucle for");
            resultado.value.push_back(FGetDatosconexion(log, ValueOf(lista[i]), 0));
            traza("Iteracion " + n + " terminada del bucle for");
        }
        log.EscribirLog(kInfo, "Conexión iniciada desde Vestora Mobile. Enviadas " +
                                   std::to_string(lista.size()) + " bases de datos para conectar");
    } catch (const std::exception& e) {
        log.EscribirLog(kError, std::string("Vestora Mobile. Error en GetListaBD ") + e.what());
    }
    return resultado;
}

// The name as the user check tells names apart: trailing blanks never count, and the
// case of its letters may not (the column's collation decides), so they do not here
// either; otherwise each spelling would get a count of its own.
std::string NombreIntentos(std::string login) {
    while (!login.empty() && login.back() == ' ') login.pop_back();
    return MayusculasAscii(login);
}

// One line per window that a failure opened; the attempts it refuses write nothing.
void LogBloqueos(Logger& log, const IntentosLogin::Ventanas& v, const std::string& login,
                 const std::string& ip) {
    if (v.usuario.count() > 0)
        log.EscribirLog(kAviso, "Vestora Mobile. Login de " + login + " desde " + ip +
                                    " bloqueado " + MinutosEnTexto(v.usuario) +
                                    " tras varios intentos fallidos.");
    if (v.direccion.count() > 0)
        log.EscribirLog(kAviso, "Vestora Mobile. Logins desde " + v.Desde(ip) +
                                    " bloqueados " + MinutosEnTexto(v.direccion) +
                                    " tras varios intentos fallidos.");
}

}  // namespace

http::JsonValue GetListaBD(http::CallContext& ctx) { return ListaBD(ctx, false); }

http::JsonValue GetListaBDTest(http::CallContext& ctx) { return ListaBD(ctx, true); }

bool Conectado(http::CallContext& /*ctx*/) { return true; }

int LoginBDString(http::CallContext& ctx, std::string descripcion, std::string /*codCliente*/,
                  std::string login, std::string password, std::string& error) {
    descripcion = SinCircunflejos(descripcion);
    login = SinCircunflejos(login);
    password = SinCircunflejos(password);
    Logger& log = LlamadaDe(ctx).Log();
    // Counted before the check, so that guesses sent at once cannot pass the count, and
    // refused before anything is opened: a locked-out guesser costs no database work.
    // The address as every per-address rule counts it, an IPv6 host by its /64: otherwise
    // one host would get a count, and a share of the table, for each of its addresses.
    const std::string ip = http::ClaveDireccion(ctx.session.client_ip());
    auto intento =
        LlamadaDe(ctx).Servicios().IntentosLoginStaff().Empezar(NombreIntentos(login), ip);
    if (intento.Ocupado()) {
        // No failure locked it: its turn did not come while the others were checked.
        error = std::string(kLoginsALaVez);
        log.EscribirLog(kError, "Vestora Mobile. Error haciendo login: " + error);
        return -1;
    }
    if (!intento.Admitido()) {
        error = "Demasiados intentos de login fallidos. Vuelva a intentarlo dentro de " +
                MinutosEnTexto(intento.Espera()) + ".";
        return -1;
    }
    TVivizodOvoSessionData datos(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
    RellenarListaConexiones(ctx, datos);
    const int indice = IndiceDescripcion(ctx, log, descripcion);
    if (indice == -1) {
        error = std::string(kBDNoEncontrada);
        log.EscribirLog(kError, error);
        return -1;
    }
    int resultado = -1;
    try {
        AbrirEntrada(ctx, datos, indice, log);
        // No password was checked, but such a login can be sent again and again: each
        // counts against the address as a guess does (the failure below is the database's).
        if (const auto& fallo = datos.ErrorBD(); fallo && db::ErrorDeApertura(*fallo)) {
            LogBloqueos(log, intento.FalloDeDireccion(), login, ip);
        }
        TUsuario& usuario = datos.UsuarioActual();
        usuario.LOGIN = login;
        usuario.PASS = password;
        if (!datos.IBTransaction().active()) datos.IBTransaction().Start();
        if (usuario.ValidarUsuario() >= 1) {
            // The four values go together, and only on success: a failed login keeps
            // those of an earlier one.
            http::Session& sesion = ctx.session;
            sesion.SetValue("descripcion", descripcion);
            sesion.SetValue("login", usuario.LOGIN);
            sesion.SetValue("pass", password);
            sesion.SetValue("id", std::to_string(indice));
            log.EscribirLog(kInfo, "Login correcto");
            resultado = 0;
            // A full session table now keeps this session from a newcomer that has
            // proven nothing.
            sesion.MarkProven();
            intento.Exito();
        } else {
            usuario.LOGIN.clear();
            usuario.PASS.clear();
            log.EscribirLog(
                kError, "Vestora Mobile. Error haciendo login. Usuario o contraseña incorrectas.");
            error = "Error haciendo login. Contraseña incorrecta.";
            LogBloqueos(log, intento.Fallo(), login, ip);
        }
        if (datos.IBTransaction().active()) datos.IBTransaction().Commit();
    } catch (const std::exception& e) {
        error = e.what();
        log.EscribirLog(kError, "Vestora Mobile. Error haciendo login: " + error);
    }
    return resultado;
}

}  // namespace vivi::staff
