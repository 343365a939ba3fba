#pragma once

#include <string>
#include <string_view>

#include "core/time/datetime.h"

namespace vivi::webres {

// The customer record the booking engine sends: twenty-one fields, each followed by "--".
// A date field that is not exactly ten characters long gives no date (0); an empty
// integer field gives 0.
struct DatosCliente {
    std::string tipo_documento;       // TIPODOCUMENTO
    std::string dni;                  // DNI: also the key an existing customer is found by
    TDateTime fecha_expedicion = 0;   // FECHAEXPED
    std::string nombre;               // NOMBRE
    std::string apellido1;            // APELLIDO1
    std::string apellido2;            // APELLIDO2
    std::string sexo;                 // SEXO
    TDateTime fecha_nacimiento = 0;   // FECHANAC
    int pais_nacimiento = 0;          // PAIS_NACIMIENTO
    std::string direccion;            // DIRECCION
    std::string poblacion;            // POBLACION
    int provincia = 0;                // PROVINCIA_
    int autonomia = 0;                // AUTONOMIA_
    int pais = 0;                     // PAIS_
    std::string tlf_fijo;             // TLFFIJO
    std::string tlf_movil;            // TLFMOVIL
    std::string cod_postal;           // CODPOSTAL
    std::string email;                // EMAIL
    std::string t_tarjeta;            // TTARJETA
    std::string n_tarjeta;            // NTARJETA
    TDateTime caducidad_tarjeta = 0;  // CADUCIDADTJ
};

// Throws catalog::ErrorConversion for a ten-character date or a non-empty integer field
// that does not convert. The empty text gives every value empty, 0 or no date.
DatosCliente LeerDatosCliente(std::string_view texto);

}  // namespace vivi::webres
