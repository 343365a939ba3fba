// The customer record of the booking engine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/forms/lectura.h"
#include "webres/records/datos_cliente.h"

// Feeds the raw bytes to the customer-record reader. A conversion error is a normal refusal; any
// other exception or crash fails the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    try {
        (void)vivi::webres::LeerDatosCliente(texto);
    } catch (const vivi::catalog::ErrorConversion&) {
    }
    return 0;
}
