#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/db/attachment.h"
#include "core/db/local_server.h"
#include "core/db/pool.h"
#include "core/ini/service_settings.h"
#include "core/log/limite_por_direccion.h"
#include "core/log/logger.h"
#include "core/service/cola_envios.h"
#include "core/service/fallos_base_datos.h"
#include "core/service/tokens_sin_liberar.h"
#include "core/service/intentos_login.h"
#include "core/session_data/pools_conexiones.h"

namespace vivi {

// What the calls share for the life of the process: the logs (and the rate at which one
// address's calls may write to them, and the databases' own failures said to them), the
// service settings, the pool of attachments to the hotel database named by BD, the staff app's pools on the databases of its list and its
// failed logins, the booking lock of that database, and the queue of work that follows a
// call after it has answered (the channel-manager pushes, with their journal in the data
// folder, the folder of the settings file). When databases named by a plain path move to
// the local server, the pools let go of their embedded attachments (see
// LiberarConexiones).
class ServiciosHotel {
public:
    static constexpr std::size_t kSentenciasGuardadas = 64;
    static constexpr std::chrono::seconds kLiberarInactivas{60};
    // How often each pool reads the layout of its database's tables, to follow the desktop
    // product's changes (PoolOptions::schema_check).
    static constexpr std::chrono::seconds kComprobarTablas{1};
    // Databases of the staff app's list kept open at once (the system database and the
    // hotels a product installation lists).
    static constexpr std::size_t kBasesDatosStaff = 8;
    // The pushes' journal, in the data folder.
    static constexpr std::string_view kFicheroEnvios = "EnviosPendientes.txt";

    // hotel: the hotel database, or nullopt when BD names none (every call that needs it
    // then fails with a clear error). esperas_envios: how long a push that could not reach
    // the channel manager waits for its next try; reloj_envios: where those waits' time
    // comes from (none: the steady clock).
    ServiciosHotel(Logger& log, ServiceSettings& ini, std::optional<db::ConnectParams> hotel,
                   std::size_t max_attachments = 32, ColaEnvios::Esperas esperas_envios = {},
                   ColaEnvios::Reloj reloj_envios = {});
    // Stops the queue first: its tasks use everything else here.
    ~ServiciosHotel();
    ServiciosHotel(const ServiciosHotel&) = delete;
    ServiciosHotel& operator=(const ServiciosHotel&) = delete;

    Logger& Log() { return log_; }
    // The rate at which one client address's calls may write lines to the log.
    log::LimitePorDireccion& LimiteLog() { return limite_log_; }
    // The failures of the databases themselves that the calls meet, said whoever met them.
    FallosBaseDatos& FallosBD() { return fallos_bd_; }
    ServiceSettings& Ini() { return ini_; }

    bool HayBaseDatosHotel() const { return pool_ != nullptr; }
    // Throws std::runtime_error when no hotel database is configured.
    db::AttachmentPool& PoolHotel();

    // Held from an availability check (or the draw of a new code or number) to the commit
    // of the write that depends on it, so two calls never book the same last room.
    std::mutex& CerrojoReservas() { return cerrojo_reservas_; }

    // Work a call leaves behind once it has answered (the channel-manager push of a
    // save): journalled before the save commits, run in order on one thread of its own,
    // never on a worker of the server, and kept in the journal until it has run.
    ColaEnvios& Envios() { return envios_; }
    // The channel manager's tokens that pushes could not release.
    TokensSinLiberar& TokensChannel() { return tokens_channel_; }

    // The staff app's attachments to the product's system database and the hotel
    // databases of its list, kept between its calls.
    PoolsConexiones& PoolsStaff() { return pools_staff_; }

    // The staff app's failed logins, per user name and client address.
    IntentosLogin& IntentosLoginStaff() { return intentos_login_staff_; }

    // Lets go of every pooled attachment, the calls' and the staff app's (with their kept
    // statements); those lent out go when they come back, and the next ones are made the
    // way plain paths go then. For a pause (the desktop product's upgrade may need the
    // tables free) and for a move of plain paths to the local server.
    void LiberarConexiones();

private:
    Logger& log_;
    log::LimitePorDireccion limite_log_{log_};
    FallosBaseDatos fallos_bd_{log_};
    ServiceSettings& ini_;
    std::unique_ptr<db::AttachmentPool> pool_;
    std::mutex cerrojo_reservas_;
    PoolsConexiones pools_staff_;
    IntentosLogin intentos_login_staff_;
    TokensSinLiberar tokens_channel_;  // before the queue, whose pushes use it
    ColaEnvios envios_;
    db::LocalServer::Handle mover_;  // last: unsubscribed before the pools go
};

}  // namespace vivi
