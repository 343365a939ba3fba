/*
 * LineasDisponibles first rejects new lines that put one room on a shared night. It then groups
 * the new and stored lines by type and checks each type on its own. For a type, TipoDisponible
 * cuts the nights at every end of every line and builds a Tramo for each span with TramoDesde. It
 * asks catalog::CadaNoche only over spans that add rooms or raise the count, judging each answer
 * with Probar. HabitacionesLibresReserva builds the lines from the record and the hotel's rooms,
 * then calls LineasDisponibles with no stored lines.
 */
#include "staff/reservas/disponibilidad_reserva.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "catalog/disponibilidad/lecturas_disponibilidad.h"
#include "core/db/codigos.h"
#include "core/service/llamada.h"
#include "staff/reservas/datos_reserva.h"

namespace vivi::staff {
namespace {

using Habitaciones = std::set<std::string, db::CodigoMenor>;
using catalog::Veredicto;

// A room without a type maps to the empty text, so all untyped lines form one group.
std::string TipoDe(const LineaOcupada& l) { return l.tipo.value_or(""); }

bool ComparteNoche(const LineaOcupada& a, const LineaOcupada& b) {
    return db::MismoCodigo(a.habitacion, b.habitacion) && a.entrada < b.salida &&
           b.entrada < a.salida;
}

// The rooms of the lines that hold night `noche` within [desde, hasta) of each.
template <typename Desde, typename Hasta>
Habitaciones EnLaNoche(const std::vector<const LineaOcupada*>& lineas, int noche, Desde desde,
                       Hasta hasta) {
    Habitaciones h;
    for (const LineaOcupada* l : lineas) {
        if (desde(*l) <= noche && noche < hasta(*l)) h.insert(l->habitacion);
    }
    return h;
}

// What one span of nights asks of the count: between two consecutive ends of the lines of
// a type, the same rooms are added and the same rooms taken on every night.
struct Tramo {
    Habitaciones anadidas;  // rooms that must be free there
    Habitaciones tomadas;   // rooms of the type that the new lines hold there
    bool cuenta = false;    // the lines hold more rooms of the type than before
};

// Example: the stored lines hold 101 on night 10, and the new lines hold 101 and 102 there. Then
// anadidas is {102}, because 101 was already held; tomadas is {101,102}; and cuenta is true,
// because 2 > 1.
Tramo TramoDesde(int noche, const std::vector<const LineaOcupada*>& nuevas,
                 const std::vector<const LineaOcupada*>& guardadas) {
    auto entrada = [](const LineaOcupada& l) { return l.entrada; };
    auto salida = [](const LineaOcupada& l) { return l.salida; };
    Tramo t;
    t.anadidas = EnLaNoche(
        nuevas, noche, [](const LineaOcupada& l) { return l.libre_desde; },
        [](const LineaOcupada& l) { return l.libre_hasta; });
    // Rooms the reservation already held that night are removed from anadidas, since keeping them
    // asks nothing new of the count.
    const Habitaciones tenidas = EnLaNoche(guardadas, noche, entrada, salida);
    for (const std::string& h : tenidas) t.anadidas.erase(h);
    t.tomadas = EnLaNoche(nuevas, noche, entrada, salida);
    // Only the sizes are compared, so swapping one room of the type for another does not count as
    // growth.
    t.cuenta = t.tomadas.size() > tenidas.size();
    return t;
}

Veredicto Probar(const Tramo& t, const std::string& tipo, const catalog::Disponibilidad& d) {
    for (const std::string& h : t.anadidas) {
        // A room taken on a night of the span is taken, however the span is cut.
        if (!d.Libre(h)) return Veredicto::kNoCumple;
    }
    // When the count does not grow, it is enough that the named rooms are free.
    if (!t.cuenta) return Veredicto::kCumple;
    // The taken rooms that the count still shows free are subtracted from the type's free figure.
    // A negative result is not a refusal here: it returns kDividir. Example: 2 free and 3 taken
    // rooms shown free gives -1, so kDividir.
    const auto tomadas_libres = std::count_if(t.tomadas.begin(), t.tomadas.end(),
                                              [&](const std::string& h) { return d.Libre(h); });
    return d.LibresDelTipo(tipo) - tomadas_libres >= 0 ? Veredicto::kCumple : Veredicto::kDividir;
}

bool TipoDisponible(db::Transaction& tx, const std::string& tipo,
                    const std::vector<const LineaOcupada*>& nuevas,
                    const std::vector<const LineaOcupada*>& guardadas, std::optional<int> propia,
                    int max_noches) {
    std::vector<int> cortes;
    for (const LineaOcupada* l : nuevas) {
        cortes.insert(cortes.end(), {l->entrada, l->salida, l->libre_desde, l->libre_hasta});
    }
    for (const LineaOcupada* l : guardadas) cortes.insert(cortes.end(), {l->entrada, l->salida});
    std::sort(cortes.begin(), cortes.end());
    cortes.erase(std::unique(cortes.begin(), cortes.end()), cortes.end());
    for (size_t i = 0; i + 1 < cortes.size(); ++i) {
        const Tramo t = TramoDesde(cortes[i], nuevas, guardadas);
        // Spans that add no room and do not raise the count are never asked.
        if (t.anadidas.empty() && !t.cuenta) continue;
        // Night numbers are cast back to TDateTime for the query; `propia` keeps the reservation's
        // own lines from counting against it.
        catalog::ConsultaDisponibilidad c{static_cast<TDateTime>(cortes[i]),
                                          static_cast<TDateTime>(cortes[i + 1]), std::nullopt,
                                          propia, std::nullopt};
        // A room without a type is asked among all rooms, where nothing counts against it.
        if (!tipo.empty()) c.tipo = tipo;
        if (!catalog::CadaNoche(tx, c, max_noches, [&](const catalog::Disponibilidad& d) {
                return Probar(t, tipo, d);
            })) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LineasDisponibles(db::Transaction& tx, const std::vector<LineaOcupada>& nuevas,
                       const std::vector<LineaOcupada>& guardadas, std::optional<int> propia,
                       int max_noches) {
    // Every pair is compared once, so n lines cost n(n-1)/2 tests.
    for (size_t i = 0; i < nuevas.size(); ++i) {
        for (size_t j = i + 1; j < nuevas.size(); ++j) {
            if (ComparteNoche(nuevas[i], nuevas[j])) return false;
        }
    }
    // The set orders with db::CodigoMenor, so types it treats as equal are checked only once.
    Habitaciones tipos;
    for (const LineaOcupada& l : nuevas) tipos.insert(TipoDe(l));
    for (const std::string& tipo : tipos) {
        auto del_tipo = [&](const std::vector<LineaOcupada>& lineas) {
            // The pointers point into the callers' vectors, which outlive this check.
            std::vector<const LineaOcupada*> v;
            for (const LineaOcupada& l : lineas) {
                if (db::MismoCodigo(TipoDe(l), tipo)) v.push_back(&l);
            }
            return v;
        };
        if (!TipoDisponible(tx, tipo, del_tipo(nuevas), del_tipo(guardadas), propia, max_noches)) {
            return false;
        }
    }
    return true;
}

bool HabitacionesLibresReserva(LlamadaMobile& l, const http::Json& datos,
                               const std::vector<webres::HabitacionHotel>& hotel) {
    const EstanciaReserva estancia = LeerEstanciaReserva(datos);
    std::vector<LineaOcupada> lineas;
    const std::vector<const http::Json*> habitaciones = HabitacionesDe(datos);
    // Record room i is paired with hotel[i]; extra entries on either side are ignored.
    for (size_t i = 0; i < habitaciones.size() && i < hotel.size(); ++i) {
        const EstanciaHabitacion propia = LeerEstanciaHabitacion(*habitaciones[i]);
        LineaOcupada o{hotel[i].codigo, std::nullopt, DateOf(propia.FECHA_ENTRADA),
                       DateOf(propia.FECHA_SALIDA)};
        if (!hotel[i].tipo.empty()) o.tipo = hotel[i].tipo;
        // The free range is widened to cover the header's stay. Example: a header of 10..15 and a
        // room of 12..14 must be free over 10..15, but the room takes only 12..14.
        o.libre_desde = std::min(DateOf(estancia.FECHAIN), o.entrada);
        o.libre_hasta = std::max(DateOf(estancia.FECHAOUT), o.salida);
        lineas.push_back(std::move(o));
    }
    // No stored lines and no own number are passed, because the check is for a new reservation.
    return LineasDisponibles(l.IBTransaction(), lineas, {}, std::nullopt,
                             LlamadaDe(l.Ctx()).Ini().MaxNochesConsulta());
}

}  // namespace vivi::staff
