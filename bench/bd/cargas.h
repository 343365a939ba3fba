#pragma once

#include <memory>
#include <string>

#include "core/db/attachment.h"
#include "core/time/datetime.h"

namespace vivi::bench {

struct Estancia {
    std::string tipo;  // room type of the one-type count
    TDateTime entrada = 0, salida = 0;
};

// One thread's work: a request is what one call of the service's method runs on the
// database, in a transaction of its own (read committed, record version, no wait).
class Carga {
  public:
    virtual ~Carga() = default;
    // Gives a number from the rows (the count), so the rows are really read.
    virtual int Peticion() = 0;
};

// "tipo" (free rooms of one type), "todos" (free rooms of all types), "regimenes" (the
// board-type catalogue). `preparar_siempre`: prepare the statements on every request, as
// a call that builds its queries afresh does, instead of once per thread.
std::unique_ptr<Carga> CrearCarga(const std::string& nombre, db::Attachment& a,
                                  const Estancia& e, bool preparar_siempre);

}  // namespace vivi::bench
