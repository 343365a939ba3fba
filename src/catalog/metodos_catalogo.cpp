#include "catalog/metodos_catalogo.h"

#include "catalog/catalogos.h"
#include "catalog/listas_fijas.h"
#include "catalog/tipos_habitacion.h"

namespace vivi::catalog {

void RegistrarMetodosCatalogo(http::MethodTable& t) {
    t.Add("GetRegimenes", &GetRegimenes);
    t.Add("GetRegimenesJSON", &GetRegimenesJSON);
    t.Add("GetTarifasWeb", &GetTarifasWeb);
    t.Add("GetTarifasWebJSON", &GetTarifasWebJSON);
    t.Add("GetTiposDocumentosIdentidad", &GetTiposDocumentosIdentidad);
    t.Add("GetTiposDocumentosIdentidadJSON", &GetTiposDocumentosIdentidadJSON);
    t.Add("GetTiposTarjeta", &GetTiposTarjeta);
    t.Add("GetTiposTarjetaJSON", &GetTiposTarjetaJSON);
    t.Add("GetPaises", &GetPaises);
    t.Add("GetPaisesJSON", &GetPaisesJSON);
    t.Add("GetProvincias", &GetProvincias);
    t.Add("GetProvinciasJSON", &GetProvinciasJSON);
    t.Add("GetAutonomias", &GetAutonomias);
    t.Add("GetAutonomiasJSON", &GetAutonomiasJSON);
    t.Add("GetFormasPago", &GetFormasPago);
    t.Add("GetFormasPagoJSON", &GetFormasPagoJSON);
    t.Add("GetHabitaciones", &GetHabitaciones);
    t.Add("GetHabitacionesJSON", &GetHabitacionesJSON);
    t.Add("GetTiposHabitacion", &GetTiposHabitacion);
    t.Add("GetTiposHabitacionJSON", &GetTiposHabitacionJSON);
}

}  // namespace vivi::catalog
