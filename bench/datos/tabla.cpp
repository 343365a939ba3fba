/*
 * Builds one parameterised INSERT for a table from its column list and binds values by column name
 * through chained setters. After each executed row it resets every parameter to NULL, so a column
 * left unset in a row goes in as NULL and no value carries over from the row before. The count of
 * executed rows is kept for reporting.
 */
#include "datos/tabla.h"

namespace vivi::bench {

Tabla::Tabla(db::Transaction& tx, std::string_view tabla,
             std::initializer_list<const char*> columnas)
    : columnas_(columnas.begin(), columnas.end()), q_(tx) {
    std::string nombres, parametros;
    for (const std::string& c : columnas_) {
        if (!nombres.empty()) {
            nombres += ", ";
            parametros += ", ";
        }
        nombres += c;
        parametros += ":" + c;
    }
    q_.Add("INSERT INTO " + std::string(tabla) + " (" + nombres + ") VALUES (" + parametros +
           ")");
    // Starting every parameter at NULL makes the first row behave like every later one.
    for (const std::string& c : columnas_) q_.SetNull(c);
}

Tabla& Tabla::Texto(std::string_view columna, std::string_view valor) {
    q_.SetString(columna, valor);
    return *this;
}
Tabla& Tabla::Entero(std::string_view columna, int64_t valor) {
    q_.SetInteger(columna, valor);
    return *this;
}
Tabla& Tabla::Real(std::string_view columna, double valor) {
    q_.SetFloat(columna, valor);
    return *this;
}
Tabla& Tabla::Fecha(std::string_view columna, TDateTime valor) {
    q_.SetDate(columna, valor);
    return *this;
}
Tabla& Tabla::Momento(std::string_view columna, TDateTime valor) {
    q_.SetDateTime(columna, valor);
    return *this;
}

// The statement runs with whatever was bound since the last row; the count rises only after
// Execute returns.
void Tabla::Insertar() {
    q_.Execute();
    ++filas_;
    for (const std::string& c : columnas_) q_.SetNull(c);
}

}  // namespace vivi::bench
