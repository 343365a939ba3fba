#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "core/db/attachment.h"
#include "core/db/pool.h"
#include "core/ini/service_settings.h"
#include "core/log/logger.h"

namespace vivi {

// What the web-booking calls share for the life of the process: the logs, the service
// settings, the pool of attachments to the hotel database named by BD, and the booking
// lock of that database.
class ServiciosHotel {
public:
    static constexpr std::size_t kSentenciasGuardadas = 64;
    static constexpr std::chrono::seconds kLiberarInactivas{60};

    // hotel: the hotel database, or nullopt when BD names none (every call that needs it
    // then fails with a clear error).
    ServiciosHotel(Logger& log, ServiceSettings& ini, std::optional<db::ConnectParams> hotel,
                   std::size_t max_attachments = 32);
    ServiciosHotel(const ServiciosHotel&) = delete;
    ServiciosHotel& operator=(const ServiciosHotel&) = delete;

    Logger& Log() { return log_; }
    ServiceSettings& Ini() { return ini_; }

    bool HayBaseDatosHotel() const { return pool_ != nullptr; }
    // Throws std::runtime_error when no hotel database is configured.
    db::AttachmentPool& PoolHotel();

    // Held from an availability check (or the draw of a new code or number) to the commit
    // of the write that depends on it, so two calls never book the same last room.
    std::mutex& CerrojoReservas() { return cerrojo_reservas_; }

private:
    Logger& log_;
    ServiceSettings& ini_;
    std::unique_ptr<db::AttachmentPool> pool_;
    std::mutex cerrojo_reservas_;
};

}  // namespace vivi
