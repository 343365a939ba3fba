#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/codigos.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::catalog {

// What every free-room count of the service is made of, read with the one statement of
// sentencias_disponibilidad.h. The nights are [entrada, salida), by their date parts.

// The question: the stay, of one type (TIPOHAB_) or of every room (nullopt), and the
// reservation being rewritten, if any, whose own lines take nothing from it.
struct ConsultaDisponibilidad {
    TDateTime entrada = 0;
    TDateTime salida = 0;
    std::optional<std::string> tipo;
    std::optional<int> reserva_propia;      // firm: its lines leave their rooms free
    std::optional<int> reservaprov_propia;  // provisional: its lines are left out
};

// The answer: the rooms that no live firm line and no block holds during the stay, and the
// live provisional lines without a room that overlap it, each of which takes one room of
// its type.
class Disponibilidad {
  public:
    struct Habitacion {
        std::string codigo;  // HABITACION_ as the table spells it
        std::string tipo;    // its TIPOHAB_
    };

    // Takes one row of the statement (its columns TIPOHAB_, HABITACION_, PROVISIONALES),
    // also from a statement that wraps it.
    void Anadir(const db::Query& fila);

    // The free rooms, in the statement's order.
    const std::vector<Habitacion>& Habitaciones() const { return habitaciones_; }
    // Whether `habitacion` is one of them (trailing blanks do not count, as in the database).
    bool Libre(std::string_view habitacion) const;
    // The free rooms less the provisional lines: of the whole answer, or of one type. May be
    // below 0: more lines than free rooms.
    int Libres() const;
    int LibresDelTipo(std::string_view tipo) const;

  private:
    std::vector<Habitacion> habitaciones_;
    std::map<std::string, int, db::CodigoMenor> libres_tipo_;  // rooms less lines, per type
    int provisionales_ = 0;  // all of them, lines without a type included
};

Disponibilidad LeerDisponibilidad(db::Transaction& tx, const ConsultaDisponibilidad& consulta);

// Binds the stay, the type and the reservations of `consulta` to the statement's names.
void AsignarConsultaDisponibilidad(db::Query& q, const ConsultaDisponibilidad& consulta);

// Asking night by night. A room free over a span is free on each of its nights, and a
// provisional line over one of its nights is a line over the span: a count over the span is
// never above the count of any of its nights. So a span that passes a test that the counts
// only make easier passes it on every night; one that fails it may still pass it on each
// night (lines of different nights add up over the span), and its nights are asked one by
// one.
enum class Veredicto {
    kCumple,    // holds on every night of the span
    kNoCumple,  // fails on some night of it, whichever
    kDividir,   // unknown: ask its nights
};

// Whether `prueba` holds on every night of `consulta`'s stay: asked of the whole span, and
// where it answers kDividir, of each of its nights, until one fails. A span of more than
// `max_noches` nights is not asked night by night: its kDividir is a failure. `prueba` must
// only ask what the counts make easier: kCumple for a span means kCumple for each night.
bool CadaNoche(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
               const std::function<Veredicto(const Disponibilidad&)>& prueba);

// Gives `noche` the answer of each night of `consulta`'s stay in turn, while it returns
// true. True when every night was given and took; false when one did not, and without
// asking anything when the span is of one night or less (the span's own answer is that
// night's) or of more than `max_noches`.
bool CadaNocheAParte(db::Transaction& tx, const ConsultaDisponibilidad& consulta, int max_noches,
                     const std::function<bool(const Disponibilidad&)>& noche);

}  // namespace vivi::catalog
