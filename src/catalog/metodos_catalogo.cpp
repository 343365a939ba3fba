/*
 * Binds the catalogue methods' published names to their handlers in one table; every one is added
 * with AddReadOnly, and each text method is paired with its JSON twin, named the same plus "JSON".
 */
#include "catalog/metodos_catalogo.h"

#include "catalog/catalogos.h"
#include "catalog/listas_fijas.h"
#include "catalog/tipos_habitacion.h"

namespace vivi::catalog {

void RegistrarMetodosCatalogo(http::MethodTable& t) {
    // The quoted names are what callers ask for, so renaming one here changes the published
    // method, not the handler.
    t.AddReadOnly("GetRegimenes", &GetRegimenes);
    t.AddReadOnly("GetRegimenesJSON", &GetRegimenesJSON);
    t.AddReadOnly("GetTarifasWeb", &GetTarifasWeb);
    t.AddReadOnly("GetTarifasWebJSON", &GetTarifasWebJSON);
    t.AddReadOnly("GetTiposDocumentosIdentidad", &GetTiposDocumentosIdentidad);
    t.AddReadOnly("GetTiposDocumentosIdentidadJSON", &GetTiposDocumentosIdentidadJSON);
    t.AddReadOnly("GetTiposTarjeta", &GetTiposTarjeta);
    t.AddReadOnly("GetTiposTarjetaJSON", &GetTiposTarjetaJSON);
    t.AddReadOnly("GetPaises", &GetPaises);
    t.AddReadOnly("GetPaisesJSON", &GetPaisesJSON);
    t.AddReadOnly("GetProvincias", &GetProvincias);
    t.AddReadOnly("GetProvinciasJSON", &GetProvinciasJSON);
    t.AddReadOnly("GetAutonomias", &GetAutonomias);
    t.AddReadOnly("GetAutonomiasJSON", &GetAutonomiasJSON);
    t.AddReadOnly("GetFormasPago", &GetFormasPago);
    t.AddReadOnly("GetFormasPagoJSON", &GetFormasPagoJSON);
    t.AddReadOnly("GetHabitaciones", &GetHabitaciones);
    t.AddReadOnly("GetHabitacionesJSON", &GetHabitacionesJSON);
    t.AddReadOnly("GetTiposHabitacion", &GetTiposHabitacion);
    t.AddReadOnly("GetTiposHabitacionJSON", &GetTiposHabitacionJSON);
}

}  // namespace vivi::catalog
