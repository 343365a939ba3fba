#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/http/hooks.h"
#include "core/http/nocase.h"
#include "core/ini/ini_file.h"
#include "core/log/logger.h"
#include "core/service/avisos_por_direccion.h"
#include "core/service/intentos_login.h"

namespace vivi {

// [Server] PasswordClientes of VivizodOvo.ini: the password that every client but the
// staff app sends in its HTTP Basic authorization, stored as the dynamic-DNS password
// is. Empty (the default): no password is asked.
inline constexpr std::string_view kClavePasswordClientes = "PasswordClientes";
// The realm of the challenge that a refused request gets.
inline constexpr std::string_view kRealmClientes = "VivizodOvo";

using NombresMetodos = std::set<std::string, http::NoCaseLess>;

// Who may call the service when it has a client password. The staff app ("VSMB") logs
// its users in itself, so it goes on without the password, but only to the staff app's
// own methods: the name alone would otherwise open every booking-engine method.
// Refusals are logged once per client address and minute. Wrong passwords are throttled
// per address as staff logins are (IntentosLogin, the address standing for the user
// name): after a few, the address gets 401 without a check until its window ends, and
// the log gets one line per window.
class CredencialClientes {
  public:
    // `password` is the password itself; empty asks for none.
    CredencialClientes(Logger& log, std::string_view password, NombresMetodos metodosAppPersonal);

    // Reads [Server] PasswordClientes (at start: the daily restart applies a change). A
    // password that was set but cannot be read (a value that does not turn back into a
    // password, "b64:" alone, or a non-empty PasswordClientes in a place that is never
    // read: before the first section, in another section or a repeated one) is logged at
    // level 2, and then no client but the staff app gets in: whoever wrote it meant to
    // close the service, not to open it. A key set empty leaves the service open, as
    // documented, with a level-2 line.
    static std::shared_ptr<CredencialClientes> Leer(Logger& log, const TIniFile& ini,
                                                    NombresMetodos metodosAppPersonal);

    bool Activa() const { return activa_; }
    // `metodo` is "" for the close of a session. kProven when the request carries the
    // password; kAdmitted for the staff app without it, or when no password is asked.
    http::Admission Admite(std::string_view authorization, const std::string& ip,
                           std::string_view metodo);

    // Addresses remembered for the log's rate limit at most (see AvisosPorDireccion):
    // beyond it, refusals of further addresses are answered but not logged for a while.
    static constexpr std::size_t kMaxDirecciones = AvisosPorDireccion::kMaxDirecciones;
    std::size_t DireccionesRecordadas() const { return avisos_.Recordadas(); }

  private:
    using Digest = std::array<unsigned char, 32>;
    // Active without a digest: nothing but the staff app's own methods gets in.
    CredencialClientes(Logger& log, bool activa, std::optional<Digest> digest,
                       NombresMetodos metodosAppPersonal);
    static Digest Sha256(std::string_view text);

    Logger& log_;
    const bool activa_;
    const std::optional<Digest> digest_;  // none when active: nothing matches
    const NombresMetodos metodosAppPersonal_;
    AvisosPorDireccion avisos_;
    IntentosLogin intentos_;
};

// The server's admission hook for the given credential (shared with the hook's copies).
http::ServerHooks ConCredencial(http::ServerHooks hooks,
                                std::shared_ptr<CredencialClientes> credencial);

}  // namespace vivi
