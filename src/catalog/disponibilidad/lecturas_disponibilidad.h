#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::catalog {

// The two readings every free-room count of the service is made of, with the statements of
// sentencias_disponibilidad.h. The nights are [entrada, salida), by their date parts; `tipo`
// is a TIPOHAB_, nullopt for every room.

// The rooms that no live firm line and no block holds during the nights, by type and then
// number. `reserva_propia` is a firm reservation being rewritten: its own lines leave their
// rooms free. A line or block without a room holds none of them.
std::vector<std::string> LeerHabitacionesLibres(db::Transaction& tx, TDateTime entrada,
                                                TDateTime salida,
                                                const std::optional<std::string>& tipo,
                                                std::optional<int> reserva_propia);

// The live provisional lines without a room (of the type) that overlap the nights; each takes
// one room of its type. `reservaprov_propia` is a provisional reservation being rewritten,
// whose own lines are left out.
int ContarProvisionalesSinHabitacion(db::Transaction& tx, TDateTime entrada, TDateTime salida,
                                     const std::optional<std::string>& tipo,
                                     std::optional<int> reservaprov_propia);

}  // namespace vivi::catalog
