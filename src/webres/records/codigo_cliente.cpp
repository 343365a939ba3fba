/*
 * Formats a customer code zero-padded to six digits; wider codes print in full.
 */
#include "webres/records/codigo_cliente.h"

#include <cstdio>

namespace vivi::webres {

std::string CodigoCliente6(int codigo) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%06d", codigo);
    return texto;
}

}  // namespace vivi::webres
