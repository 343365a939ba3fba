// The dynamic-DNS echo page: whatever it holds, the address found is a valid one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/noip/pagina_eco.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view pagina(reinterpret_cast<const char*>(data), size);
    if (auto direccion = vivi::channel::DireccionPaginaEco(pagina)) {
        if (direccion->empty() || !vivi::channel::EsDireccionIP(*direccion)) __builtin_trap();
    }
    return 0;
}
