/*
 * Checks the service's settings file line by line against a fixed table of known keys, and gives
 * warnings instead of failing. Claves holds each key's section, name, form, default text and
 * integer range. SeccionConocida, SeccionLibre and Buscar match a line's section and key against
 * that table through ini::SameName, and Rechazo tests a value against its key's form.
 * RevisarAjustes walks the file's entries in order and turns each problem into a kAviso
 * AvisoAjuste that names the file, the section, the key and the line.
 */
#include "core/service/revision_ajustes.h"

#include <climits>
#include <string_view>

#include "core/http/trusted_proxies.h"
#include "core/ini/ini_text.h"
#include "core/ini/service_settings.h"
#include "core/service/credencial_clientes.h"
#include "core/service/duzaruv_iva_vuvovu.h"
#include "core/time/datetime.h"

namespace vivi {
namespace {

// kRedes: a list of addresses and networks, each entry judged on its own.
enum class Forma : std::uint8_t { kTexto, kEntero, kBooleano, kFecha, kRedes };

// One known key. defecto is only the text a warning shows after "se usa", so it may describe a
// default, as in "la mitad de MaxConexiones", instead of giving a number.
struct Clave {
    std::string_view seccion;
    std::string_view nombre;
    Forma forma = Forma::kTexto;
    std::string defecto = "";  // what a value that is not taken gives
    int minimo = INT_MIN;      // below or above these the reader takes the default
    int maximo = INT_MAX;
};

// An integer key whose default text is the number itself. For example, Entero(s, n, 5, 1) gives
// defecto "5", minimo 1 and maximo INT_MAX.
Clave Entero(std::string_view seccion, std::string_view nombre, int defecto, int minimo = INT_MIN,
             int maximo = INT_MAX) {
    return {seccion, nombre, Forma::kEntero, std::to_string(defecto), minimo, maximo};
}
Clave Booleano(std::string_view seccion, std::string_view nombre, bool defecto) {
    return {seccion, nombre, Forma::kBooleano, defecto ? "1" : "0"};
}

// Every key of the file the service reads or writes, with the form its reader takes and
// the default it falls back on (see the settings table of the README).
const std::vector<Clave>& Claves() {
    using S = ServiceSettings;
    // Built once, on the first call. The table lives for the whole process, so the pointers Buscar
    // returns into it stay valid.
    static const std::vector<Clave> claves = {
        Entero("Server", "HttpPort", S::kHttpPortDefecto, 1, 65535),
        Entero("Server", kClaveMaxSesiones, kMaxSesionesDefecto, 1),
        Entero("Server", kClaveMaxSesionesPorSegundoIP, kMaxSesionesPorSegundoIPDefecto, 1),
        Entero("Server", kClaveMaxSesionesSinPasswordPorMinutoIP,
               kMaxSesionesSinPasswordPorMinutoIPDefecto, 1),
        {"Server", kClaveMaxConexiones, Forma::kEntero, "el valor por defecto", 1},
        {"Server", kClaveMaxConexionesPorIP, Forma::kEntero, "la mitad de MaxConexiones", 1},
        Entero("Server", kClaveMaxConexionesPorSegundoIP, kMaxConexionesPorSegundoIPDefecto, 1),
        {"Server", kClaveProxiesDeConfianza, Forma::kRedes},
        {"Server", kClavePasswordClientes},
        {"Server", "URL DS"},
        {"Server", "StartTime"},
        {"DB Access", "BD"},
        {"DB Access", "AccesoLocal"},  // its reader names a value it does not know
        {"DB Access", "ServidorLocal"},
        Entero("DB Access", "IntervaloServidorLocal", S::kIntervaloServidorLocalDefecto, 1),
        Entero("DB Access", "PaginasCache", S::kPaginasCacheDefecto, 1),
        Booleano("No-Ip", "HabilitarNoIp", false),
        {"No-Ip", "Host"},
        {"No-Ip", "Usuario"},
        {"No-Ip", "Password"},
        {"No-Ip", "EchoUrl"},
        {"No-Ip", "UpdateUrl"},
        Booleano("Reservas", "AnularReservasNoPagadas", false),
        Entero("Reservas", "IntervaloAnularReservas", S::kIntervaloAnularReservasDefecto),
        Booleano("Reservas", "AnularReservasSinIntentoPago", false),
        {"Reservas", "FechaAnularReservas", Forma::kFecha, "la fecha y hora actuales"},
        {"Reservas", "MotivoAnulacion"},
        Booleano("Reservas", "AsignarHabitacion", false),
        Entero("Reservas", "ClienteGenerico", 0),
        {"Reservas", "NombreClienteGenerico"},
        {"Reservas", "EstadoReserva"},
        Entero("Reservas", "MaxNochesConsulta", S::kMaxNochesConsultaDefecto, 1),
        {"ChannelManager", "Host"},
        Booleano("ChannelManager", "VerifyCertificate", true),
    };
    return claves;
}

// Added to a warning when a ';' in a value points to a comment written on the same line as its
// key, which the reader keeps as part of the value.
constexpr const char* kComentario =
    " (un comentario va en su propia línea, que empieza por \";\")";

// Sections whose key names are room-type codes or room numbers.
constexpr std::string_view kSeccionesLibres[] = {"TiposHabitaciones", "NumerosHabitaciones"};

bool SeccionLibre(std::string_view seccion) {
    for (auto s : kSeccionesLibres)
        if (ini::SameName(s, seccion)) return true;
    return false;
}

// A section is known when it is free or when at least one key in the table belongs to it.
bool SeccionConocida(std::string_view seccion) {
    if (SeccionLibre(seccion)) return true;
    for (const Clave& c : Claves())
        if (ini::SameName(c.seccion, seccion)) return true;
    return false;
}

const Clave* Buscar(std::string_view seccion, std::string_view nombre) {
    for (const Clave& c : Claves())
        if (ini::SameName(c.seccion, seccion) && ini::SameName(c.nombre, nombre)) return &c;
    return nullptr;
}

// What a value of the key must be, when `valor` is not that; nullopt when it is taken.
std::optional<std::string> Rechazo(const Clave& c, const std::string& valor) {
    switch (c.forma) {
        case Forma::kTexto:
        case Forma::kRedes:
            return std::nullopt;
        case Forma::kFecha:
            if (!valor.empty() && TryStrToDate(valor)) return std::nullopt;
            return "una fecha dd/mm/aaaa";
        case Forma::kBooleano:
            // Any integer that ReadIniInteger accepts is taken, because no range applies to a
            // boolean.
            if (ReadIniInteger(valor)) return std::nullopt;
            return "un número (0 desactiva, otro activa)";
        case Forma::kEntero:
            break;
    }
    // Only kEntero gets this far, and the message follows the range that was set. With minimo 1
    // and maximo 65535 it reads "un número de 1 a 65535", with minimo 1 alone "un número desde 1",
    // and with neither "un número entero".
    const auto n = ReadIniInteger(valor);
    if (n && *n >= c.minimo && *n <= c.maximo) return std::nullopt;
    if (c.maximo != INT_MAX)
        return "un número de " + std::to_string(c.minimo) + " a " + std::to_string(c.maximo);
    if (c.minimo != INT_MIN) return "un número desde " + std::to_string(c.minimo);
    return "un número entero";
}

}  // namespace

std::vector<AvisoAjuste> RevisarAjustes(const TIniFile& ini) {
    const std::string fichero = ini.FileName().filename().string();
    std::vector<AvisoAjuste> avisos;
    // Builds where the warning points: the file name, then "[section]" when there is one, then the
    // key on a key line, then the line number.
    auto avisar = [&](const ini::Entry& e, const std::string& que) {
        std::string donde = fichero;
        if (!e.section.empty()) donde += " [" + e.section + "]";
        if (!e.header && !e.section.empty()) donde += " " + e.key;
        avisos.push_back({kAviso, donde + " (línea " + std::to_string(e.line) + "): " + que});
    };
    for (const ini::Entry& e : Entries(ini.Read())) {
        if (e.header) {
            if (!SeccionConocida(e.section))
                avisar(e, "sección desconocida; sus claves no se usan");
            else if (e.repeatedSection)
                avisar(e, "sección repetida; solo se lee la primera, las claves de esta no se usan");
            continue;
        }
        // The credential judges its own key wherever it stands.
        if (ini::SameName(e.key, kClavePasswordClientes)) continue;
        const std::string linea = e.key + (e.value ? "=" + *e.value : "");
        if (e.section.empty()) {
            avisar(e, "\"" + linea + "\" está fuera de toda sección; no se usa");
            continue;
        }
        if (!SeccionConocida(e.section) || e.repeatedSection) continue;  // said at its head
        if (!e.value) {
            avisar(e, "la línea no es clave=valor; no se usa");
            continue;
        }
        // A free section takes any key name, so the only check is whether CodigoClave finds a code
        // in it.
        if (SeccionLibre(e.section)) {
            if (CodigoClave(e.key).empty())
                avisar(e, "no nombra ningún código (se escribe \"CÓDIGO  (descripción)\"); no se usa");
            continue;
        }
        const Clave* clave = Buscar(e.section, e.key);
        // These branches are ordered and exclusive. A repeated key is only reported as repeated,
        // even when its value would also be refused.
        if (!clave) {
            avisar(e, "clave desconocida; no se usa");
        } else if (e.repeatedKey) {
            avisar(e, "clave repetida; se usa la primera");
        } else if (clave->forma == Forma::kTexto && clave->nombre != "Password" &&
                   e.value->find(" ;") != std::string::npos) {
            // A text value is taken whole, so " ;" inside one is reported as a likely comment. The
            // No-Ip Password key is exempt from this check.
            avisar(e, "el valor \"" + *e.value +
                          "\" se toma entero, con lo que sigue a \";\"" + kComentario);
        } else if (clave->forma == Forma::kRedes) {
            // The entries taken count; each other one is said.
            std::vector<std::string> rechazadas;
            // Only the list of refused entries is used here. Each refused entry gets a warning of
            // its own, with the comment hint when it contains ';'.
            http::TrustedProxies::Parse(*e.value, &rechazadas);
            for (const std::string& r : rechazadas) {
                avisar(e, "\"" + r +
                              "\" no es una dirección ni una red (como 192.0.2.0/24); no se usa" +
                              (r.find(';') != std::string::npos ? kComentario : ""));
            }
        } else if (const auto rechazo = Rechazo(*clave, *e.value)) {
            // For example, HttpPort=abc gives "el valor "abc" no es un número de 1 a 65535; se
            // usa" followed by the key's default text.
            std::string que = "el valor \"" + *e.value + "\" no es " + *rechazo + "; se usa " +
                              clave->defecto;
            if (e.value->find(';') != std::string::npos) que += kComentario;
            avisar(e, que);
        }
    }
    return avisos;
}

}  // namespace vivi
