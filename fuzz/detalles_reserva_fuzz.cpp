// The detail list of a reservation: split into its "[...]" groups, each group read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/forms/lectura.h"
#include "webres/records/detalles_reserva.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const vivi::catalog::FormatoNumeros formato{(data[0] & 1) ? '.' : ','};
    const std::string_view lista(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        for (std::string_view grupo : vivi::webres::DividirDetallesReserva(lista)) {
            // Every group is a piece of the list itself.
            if (grupo.data() < lista.data() ||
                grupo.data() + grupo.size() > lista.data() + lista.size())
                __builtin_trap();
            try {
                (void)vivi::webres::LeerDetalleReserva(grupo, formato);
            } catch (const vivi::catalog::ErrorConversion&) {
            }
        }
    } catch (const vivi::catalog::ErrorConversion&) {
    }
    return 0;
}
