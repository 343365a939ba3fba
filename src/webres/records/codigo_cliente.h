#pragma once

#include <string>

namespace vivi::webres {

// A customer code as the log writes it: at least six digits, zero-padded ("000042").
std::string CodigoCliente6(int codigo);

}  // namespace vivi::webres
