#include "core/service/servicios_hotel.h"

#include <stdexcept>
#include <utility>

namespace vivi {

namespace {

// An attachment left unused for a minute is let go, so the desktop product can change its
// tables; a change it makes is followed within a second or two.
db::PoolOptions OpcionesPool(std::size_t sentencias) {
    db::PoolOptions options;
    options.kept_statements = sentencias;
    options.idle_release = ServiciosHotel::kLiberarInactivas;
    options.schema_check = ServiciosHotel::kComprobarTablas;
    return options;
}

}  // namespace

ServiciosHotel::ServiciosHotel(Logger& log, ServiceSettings& ini,
                               std::optional<db::ConnectParams> hotel, std::size_t max_attachments,
                               ColaEnvios::Esperas esperas_envios,
                               ColaEnvios::Reloj reloj_envios)
    : log_(log),
      ini_(ini),
      pools_staff_(kBasesDatosStaff, max_attachments, OpcionesPool(0)),
      envios_(log, ini.IniServicio().FileName().parent_path() / kFicheroEnvios, esperas_envios,
               std::move(reloj_envios)) {
    // Calls that only read reuse each attachment's prepared statements.
    const db::PoolOptions options = OpcionesPool(kSentenciasGuardadas);
    if (hotel) {
        pool_ = std::make_unique<db::AttachmentPool>(std::move(*hotel), max_attachments, options);
    }
    mover_ = db::LocalServer::Process().OnMove([this] { LiberarConexiones(); });
}

ServiciosHotel::~ServiciosHotel() { envios_.Detener(); }

void ServiciosHotel::LiberarConexiones() {
    if (pool_) pool_->ReleaseAll();
    pools_staff_.LiberarTodas();
}

db::AttachmentPool& ServiciosHotel::PoolHotel() {
    if (!pool_) throw std::runtime_error("No hay base de datos de hotel seleccionada");
    return *pool_;
}

}  // namespace vivi
