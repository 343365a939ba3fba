#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/http/call_context.h"
#include "core/http/method_table.h"

namespace vivi::test {

// A test's window on the session: the value the staff login stored under `clave`.
inline std::string ValorSesion(http::CallContext& ctx, std::string clave) {
    return ctx.session.StringValue(clave);
}

inline void PublicarValorSesion(http::MethodTable& t) { t.Add("ValorSesion", &ValorSesion); }

inline bool Contiene(const std::vector<std::string>& lineas, const std::string& linea) {
    return std::find(lineas.begin(), lineas.end(), linea) != lineas.end();
}

// The log lines written since `desde` lines.
inline std::vector<std::string> Desde(const std::vector<std::string>& lineas, size_t desde) {
    return {lineas.begin() + static_cast<std::ptrdiff_t>(std::min(desde, lineas.size())),
            lineas.end()};
}

}  // namespace vivi::test
