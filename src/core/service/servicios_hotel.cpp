#include "core/service/servicios_hotel.h"

#include <stdexcept>

namespace vivi {

ServiciosHotel::ServiciosHotel(Logger& log, ServiceSettings& ini,
                               std::optional<db::ConnectParams> hotel,
                               std::size_t max_attachments, std::size_t max_envios)
    : log_(log), ini_(ini), pools_staff_(8, max_attachments), envios_(max_envios) {
    if (hotel) pool_ = std::make_unique<db::AttachmentPool>(std::move(*hotel), max_attachments);
}

ServiciosHotel::~ServiciosHotel() { envios_.Detener(); }

db::AttachmentPool& ServiciosHotel::PoolHotel() {
    if (!pool_) throw std::runtime_error("No hay base de datos de hotel seleccionada");
    return *pool_;
}

}  // namespace vivi
