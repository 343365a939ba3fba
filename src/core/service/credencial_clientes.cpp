#include "core/service/credencial_clientes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "core/http/clave_direccion.h"
#include "core/http/headers.h"
#include "core/ini/ini_text.h"
#include "core/ini/password_guardada.h"
#include "core/log/consola.h"
#include "core/service/sesiones.h"

namespace vivi {
namespace {

constexpr std::string_view kServer = "Server";

// A non-empty password written where the reader never looks (before the first section,
// in another section or a repeated one, a second key of the name): why it is not read,
// or "" when there is none.
std::string PasswordSinLeer(const ini::Lines& lineas, const std::string& fichero) {
    for (const ini::Entry& e : ini::Entries(lineas)) {
        if (e.header || !e.value || e.value->empty() ||
            !ini::SameName(e.key, kClavePasswordClientes))
            continue;
        const bool enServer = ini::SameName(e.section, kServer);
        if (enServer && !e.repeatedSection && !e.repeatedKey) continue;
        const std::string donde = e.section.empty() ? "fuera de toda sección"
                                  : e.repeatedSection ? "en una sección [" + e.section + "] repetida"
                                  : enServer          ? "repetida en [" + e.section + "]"
                                                      : "en [" + e.section + "]";
        return fichero + ": " + std::string(kClavePasswordClientes) + " de la línea " +
               std::to_string(e.line) + " (" + donde + ") no se lee";
    }
    return "";
}

}  // namespace

CredencialClientes::CredencialClientes(Logger& log, std::string_view password,
                                       NombresMetodos metodosAppPersonal)
    : CredencialClientes(log, !password.empty(),
                         password.empty() ? std::nullopt : std::optional(Sha256(password)),
                         std::move(metodosAppPersonal)) {}

CredencialClientes::CredencialClientes(Logger& log, bool activa, std::optional<Digest> digest,
                                       NombresMetodos metodosAppPersonal)
    : log_(log),
      activa_(activa),
      digest_(digest),
      metodosAppPersonal_(std::move(metodosAppPersonal)) {}

std::shared_ptr<CredencialClientes> CredencialClientes::Leer(Logger& log, const TIniFile& ini,
                                                             NombresMetodos metodosAppPersonal) {
    const ini::Lines lineas = ini.Read();
    const auto guardada = ini::FindValue(lineas, kServer, kClavePasswordClientes);
    const std::string fichero = ini.FileName().filename().string();
    const std::string clave = fichero + " [Server] " + std::string(kClavePasswordClientes);
    // Why a password that was set cannot be read, when it cannot.
    std::string motivo;
    try {
        const std::string password = DecodificarPassword(guardada.value_or(""));
        if (!password.empty())
            return std::make_shared<CredencialClientes>(log, password,
                                                        std::move(metodosAppPersonal));
        if (guardada && !guardada->empty())
            motivo = clave + "=" + *guardada + " es una contraseña vacía";
    } catch (const std::invalid_argument&) {
        motivo = clave + " mal codificada";
    }
    if (motivo.empty()) motivo = PasswordSinLeer(lineas, fichero);
    if (motivo.empty()) {
        // Set empty on purpose, or not at all: no password is asked, as documented; an
        // empty line may be a password left out by mistake.
        if (guardada)
            EscribirLogYConsola(log, kError,
                                clave + " está vacía: no se pide contraseña a ningún cliente");
        return std::make_shared<CredencialClientes>(log, "", std::move(metodosAppPersonal));
    }
    EscribirLogYConsola(log, kError, motivo + ": solo la app de personal podrá conectar");
    return std::shared_ptr<CredencialClientes>(
        new CredencialClientes(log, true, std::nullopt, std::move(metodosAppPersonal)));
}

CredencialClientes::Digest CredencialClientes::Sha256(std::string_view text) {
    Digest d{};
    unsigned int n = 0;
    if (EVP_Digest(text.data(), text.size(), d.data(), &n, EVP_sha256(), nullptr) != 1 ||
        n != d.size())
        throw std::runtime_error("SHA-256 no disponible");
    return d;
}

http::Admission CredencialClientes::Admite(std::string_view authorization, const std::string& ip,
                                           std::string_view metodo) {
    if (!activa_) return http::Admission::kAdmitted;
    // Counted, and named in the log, as every per-address rule counts it.
    const std::string clave = http::ClaveDireccion(ip);
    const auto credenciales = http::CredentialsFromAuthorization(authorization);
    const bool appPersonal = credenciales.user == kUsuarioAppPersonal &&
                             (metodo.empty() || metodosAppPersonal_.contains(std::string(metodo)));
    // Only a password sent is a guess: the staff app and callers without one are not
    // counted. An address locked out gets no check, and its refusals write nothing: the
    // window's one line says it all.
    if (digest_ && !credenciales.password.empty()) {
        // Digests of equal length compared in constant time: the time of a refusal tells
        // nothing about how much of the password was right.
        const Digest enviada = Sha256(credenciales.password);
        const bool correcta = CRYPTO_memcmp(enviada.data(), digest_->data(), enviada.size()) == 0;
        const auto intento = intentos_.Comprobado("", clave, correcta);
        if (!intento.admitido)
            return appPersonal ? http::Admission::kAdmitted : http::Admission::kRefused;
        if (correcta) return http::Admission::kProven;
        if (const auto ventana = intento.ventanas.Mayor(); ventana.count() > 0) {
            log_.EscribirLog(kAviso,
                             "Contraseña de cliente desde " + intento.ventanas.Desde(clave) +
                                 " bloqueada " + MinutosEnTexto(ventana) +
                                 " tras varios intentos fallidos.");
            return appPersonal ? http::Admission::kAdmitted : http::Admission::kRefused;
        }
    }
    if (appPersonal) return http::Admission::kAdmitted;
    if (avisos_.Toca(clave))
        log_.EscribirLog(kAviso, "Petición rechazada sin la contraseña de cliente: " + clave);
    return http::Admission::kRefused;
}

http::ServerHooks ConCredencial(http::ServerHooks hooks,
                                std::shared_ptr<CredencialClientes> credencial) {
    if (!credencial || !credencial->Activa()) return hooks;
    hooks.admit = [credencial](std::string_view authorization, const std::string& ip,
                               std::string_view metodo) {
        return credencial->Admite(authorization, ip, metodo);
    };
    hooks.realm = std::string(kRealmClientes);
    return hooks;
}

}  // namespace vivi
