#pragma once

#include <algorithm>
#include <string>
#include <string_view>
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

// Statements that store a live web reservation `numero` of `lineas` provisional lines of
// type `tipo` without a room, each for the nights [entrada, salida) ("yyyy-mm-dd").
inline std::string ProvisionalesWeb(int numero, std::string_view tipo, int lineas,
                                    std::string_view entrada, std::string_view salida) {
    const std::string n = std::to_string(numero);
    const std::string fechas =
        "DATE '" + std::string(entrada) + "', DATE '" + std::string(salida) + "'";
    std::string sql =
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT, ANULADA) "
        "VALUES (" +
        n + ", " + fechas + ", 'N');";
    for (int i = 1; i <= lineas; ++i) {
        sql +=
            "INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, FECHAIN, "
            "FECHAOUT) VALUES (" +
            n + ", " + std::to_string(i) + ", '" + std::string(tipo) + "', " + fechas + ");";
    }
    return sql;
}

}  // namespace vivi::test
