#include "core/service/servicios_hotel.h"

#include <stdexcept>

namespace vivi {

ServiciosHotel::ServiciosHotel(Logger& log, ServiceSettings& ini,
                               std::optional<db::ConnectParams> hotel,
                               std::size_t max_attachments, std::size_t max_envios)
    : log_(log),
      ini_(ini),
      pools_staff_(kBasesDatosStaff, max_attachments),
      envios_(log, ini.IniServicio().FileName().parent_path() / kFicheroEnvios, max_envios) {
    // Calls that only read reuse each attachment's prepared statements; an attachment left
    // unused for a minute lets them go, so the desktop product can change its tables.
    db::PoolOptions options;
    options.kept_statements = kSentenciasGuardadas;
    options.idle_release = kLiberarInactivas;
    if (hotel) {
        pool_ = std::make_unique<db::AttachmentPool>(std::move(*hotel), max_attachments, options);
    }
    mover_ = db::LocalServer::Process().OnMove([this] { SoltarConexiones(); });
}

ServiciosHotel::~ServiciosHotel() { envios_.Detener(); }

void ServiciosHotel::SoltarConexiones() {
    if (pool_) pool_->ReleaseAll();
    pools_staff_.SoltarTodas();
}

db::AttachmentPool& ServiciosHotel::PoolHotel() {
    if (!pool_) throw std::runtime_error("No hay base de datos de hotel seleccionada");
    return *pool_;
}

}  // namespace vivi
