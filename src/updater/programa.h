#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/version/actualizacion.h"
#include "core/version/version.h"

namespace vivi {

// A text that does not convert to the number or date that a field needs.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The program of an update check, as the cloud service describes it.
class TPrograma {
  public:
    TPrograma() = default;
    TPrograma(const TPrograma&) = delete;
    TPrograma& operator=(const TPrograma&) = delete;

    // From the items "codigo=", "nombre=", "descripcion=" of the service's program record.
    // Throws EConvertError when codigo is not an integer.
    void CargarPrograma(const std::vector<std::string>& items);
    void LimpiarVersiones() { Versiones.clear(); }
    void LimpiarActualizaciones() { Actualizaciones.clear(); }

    std::int16_t codigo = 0;
    std::string Aplicacion;  // four-letter application code
    std::string nombre;
    std::string descripcion;
    std::vector<std::unique_ptr<TVersion>> Versiones;
    std::vector<std::unique_ptr<TActualizacion>> Actualizaciones;
};

// The value of "key=value" items for a key (compared without case; first wins; "" when
// missing).
std::string ValorDe(const std::vector<std::string>& items, std::string_view clave);

// Fills an update from the items of the service's update record, in the order fecha, the
// four addresses, major, minor, release, build. Throws EConvertError at the first field
// that does not convert; the fields before it stay set.
void CargarActualizacion(TActualizacion& a, const std::vector<std::string>& items);

// A date-time as the service's regional settings write it: "dd/mm/yyyy" optionally
// followed by a blank and "hh:nn[:ss]". Throws EConvertError.
TDateTime StrToDateTime(std::string_view texto);

}  // namespace vivi
