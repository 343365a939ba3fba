#include "core/service/credencial_clientes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "core/http/clave_direccion.h"
#include "core/http/headers.h"
#include "core/ini/password_guardada.h"
#include "core/service/sesiones.h"

namespace vivi {
namespace {

constexpr std::string_view kServer = "Server";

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
    const std::string guardada = ini.ReadString(kServer, kClavePasswordClientes, "");
    try {
        return std::make_shared<CredencialClientes>(log, DecodificarPassword(guardada),
                                                    std::move(metodosAppPersonal));
    } catch (const std::invalid_argument&) {
        log.EscribirLog(kError, "[Server] " + std::string(kClavePasswordClientes) +
                                    " mal codificada: solo la app de personal podrá conectar");
        return std::shared_ptr<CredencialClientes>(
            new CredencialClientes(log, true, std::nullopt, std::move(metodosAppPersonal)));
    }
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
