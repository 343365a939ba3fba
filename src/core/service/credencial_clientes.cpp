#include "core/service/credencial_clientes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <stdexcept>

#include "core/http/headers.h"
#include "core/ini/password_guardada.h"
#include "core/service/sesiones.h"

namespace vivi {
namespace {

constexpr std::string_view kServer = "Server";
constexpr auto kIntervaloAviso = std::chrono::minutes(1);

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
        return std::shared_ptr<CredencialClientes>(new CredencialClientes(
            log, true, std::nullopt, std::move(metodosAppPersonal)));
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

bool CredencialClientes::Admite(std::string_view authorization, const std::string& ip,
                                std::string_view metodo) {
    if (!activa_) return true;
    const auto credenciales = http::CredentialsFromAuthorization(authorization);
    // Digests of equal length compared in constant time: the time of a refusal tells
    // nothing about how much of the password was right.
    if (digest_) {
        const Digest enviada = Sha256(credenciales.password);
        if (CRYPTO_memcmp(enviada.data(), digest_->data(), enviada.size()) == 0) return true;
    }
    if (credenciales.user == kUsuarioAppPersonal &&
        (metodo.empty() || metodosAppPersonal_.contains(std::string(metodo))))
        return true;
    AnotarRechazo(ip);
    return false;
}

void CredencialClientes::AnotarRechazo(const std::string& ip) {
    const auto ahora = clock::Now();
    // A clock set back counts as time gone by, so that it cannot silence an address.
    const auto reciente = [&](clock::TimePoint t) {
        return t <= ahora && ahora - t < kIntervaloAviso;
    };
    {
        std::lock_guard lock(mu_);
        if (!reciente(ultimaPoda_)) {
            std::erase_if(ultimoAviso_, [&](const auto& e) { return !reciente(e.second); });
            ultimaPoda_ = ahora;
        }
        auto it = ultimoAviso_.find(ip);
        if (it != ultimoAviso_.end()) {
            if (reciente(it->second)) return;
            it->second = ahora;
        } else {
            if (ultimoAviso_.size() >= kMaxDirecciones) return;
            ultimoAviso_.emplace(ip, ahora);
        }
    }
    log_.EscribirLog(kAviso, "Petición rechazada sin la contraseña de cliente: " + ip);
}

std::size_t CredencialClientes::DireccionesRecordadas() const {
    std::lock_guard lock(mu_);
    return ultimoAviso_.size();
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
