#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/time/datetime.h"

namespace vivi {

class TPrograma;        // the updater's program record; the update item only points to it
class TIdHTTPDescarga;  // the updater's download client; likewise only pointed to

// Status line of the updater: text and kind (0 information, 1 error, -1 continuation).
using TEstadoCallback = std::function<void(const std::string&, std::int16_t)>;

// One update that the maker's cloud service offers for a version. The updater fills it;
// here it is only owned by a TVersion.
class TActualizacion {
  public:
    TActualizacion();

    // Copies nothing: an item made by a version's assignment keeps its defaults.
    void Copiar(const TActualizacion& origen);

    std::string URLActualizacion;
    std::string URLInstruccionesActualizacion;
    std::string URLInstalador;
    std::string URLInstruccionesInstalacion;
    std::int32_t Major = 1;
    std::int32_t Minor = 0;
    std::int32_t Release = 0;
    std::int32_t Build = 0;
    TDateTime Fecha;
    bool Cancelar = false;
    TIdHTTPDescarga* IdHTTP = nullptr;  // not owned
    TEstadoCallback OnEstado;
    TPrograma* Programa = nullptr;  // not owned
};

}  // namespace vivi
