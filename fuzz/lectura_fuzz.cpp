// The integer and amount readers of the text records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/forms/lectura.h"

// The same text goes to the integer reader and then to the amount reader, once with each decimal
// separator. ErrorConversion is the only refusal allowed from any of these calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    using vivi::catalog::ErrorConversion;
    try {
        (void)vivi::catalog::LeerEntero(texto);
    } catch (const ErrorConversion&) {
    }
    for (char decimal : {',', '.'}) {
        try {
            (void)vivi::catalog::LeerImporte(texto, {decimal});
        } catch (const ErrorConversion&) {
        }
    }
    return 0;
}
