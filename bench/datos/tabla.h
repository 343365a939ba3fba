#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/query.h"
#include "core/time/datetime.h"

namespace vivi::bench {

// Rows of one table, inserted through one prepared statement with a bound parameter per
// column. A column not set for a row is NULL.
class Tabla {
  public:
    Tabla(db::Transaction& tx, std::string_view tabla, std::initializer_list<const char*> columnas);

    Tabla& Texto(std::string_view columna, std::string_view valor);
    Tabla& Entero(std::string_view columna, int64_t valor);
    Tabla& Real(std::string_view columna, double valor);
    Tabla& Fecha(std::string_view columna, TDateTime valor);
    Tabla& Momento(std::string_view columna, TDateTime valor);
    void Insertar();

    uint64_t filas() const { return filas_; }

  private:
    std::vector<std::string> columnas_;
    db::Query q_;
    uint64_t filas_ = 0;
};

}  // namespace vivi::bench
