#include "staff/actualizar/habitaciones_actualizadas.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "core/db/codigos.h"
#include "core/service/llamada.h"
#include "staff/reservas/disponibilidad_reserva.h"
#include "staff/reservas/escritura_reserva.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kLineasGuardadas =
    "SELECT D.HABITACION_, H.TIPOHAB_, D.FECHAIN, D.FECHAOUT FROM DETALLERESERVA_VESTORA D "
    "LEFT JOIN HABITACION H ON H.HABITACION_ = D.HABITACION_ "
    "WHERE D.RESERVA_ = :RESERVA_ AND D.HABITACION_ IS NOT NULL ORDER BY D.FECHAIN";

// A line is found by its room and nights as they stood when it was read (or last written
// by this call); ROWS 1 keeps two identical stored lines, which hold one room twice, from
// both taking one line's values. FACTURADA and HAB_OCUPADA keep what is stored: an
// invoiced room stays invoiced. The room code is written again, so a line stored with
// trailing blanks takes the room table's.
constexpr std::string_view kActualizarLinea =
    "UPDATE DETALLERESERVA_VESTORA SET HABITACION_ = :HABITACION_, REGIMEN_ = :REGIMEN_, "
    "FECHAIN = :FECHAIN, "
    "FECHAOUT = :FECHAOUT, NDIAS = :NDIAS, SUPLETORIO = :SUPLETORIO, "
    "USOINDIVIDUAL = :USOINDIVIDUAL, CUNA = :CUNA, MASCOTA = :MASCOTA, "
    "TERCERHUESPED = :TERCERHUESPED, CUARTOHUESPED = :CUARTOHUESPED, COMENSALES = :COMENSALES, "
    "NINO = :NINO, CANT_SUP_NINO = :CANT_SUP_NINO, PRECIO = :PRECIO, NUMNINOS = :NUMNINOS, "
    "NUMADULTOS = :NUMADULTOS, PR_SUPLETORIO = :PR_SUPLETORIO, PR_USOIND = :PR_USOIND, "
    "PR_CUNA = :PR_CUNA, PR_MASCOTA = :PR_MASCOTA, PR_3H = :PR_3H, PR_4H = :PR_4H, "
    "PR_NINO = :PR_NINO WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_ANTES "
    "AND FECHAIN IS NOT DISTINCT FROM :FECHAIN_ANTES "
    "AND FECHAOUT IS NOT DISTINCT FROM :FECHAOUT_ANTES ROWS 1";

constexpr std::string_view kBorrarLinea =
    "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_ "
    "AND FECHAIN IS NOT DISTINCT FROM :FECHAIN AND FECHAOUT IS NOT DISTINCT FROM :FECHAOUT "
    "ROWS 1";

// Day prices that no line of the reservation covers any more would come back, stale, if
// the room were added again on those days.
constexpr std::string_view kBorrarPreciosDia =
    "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_";
constexpr std::string_view kBorrarPreciosNoches =
    "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = :RESERVA_ AND HABITACION_ = :HABITACION_ "
    "AND DIA >= :DESDE AND DIA < :HASTA";

// Where a line of the reservation stands: its room and nights as stored.
struct Clave {
    std::string habitacion;
    std::optional<TDateTime> entrada;
    std::optional<TDateTime> salida;
};

Clave ClaveDe(const LineaGuardada& g) { return {g.habitacion, g.entrada, g.salida}; }
Clave ClaveDe(const HabitacionReservaMobile& h) {
    return {h.HABITACION_, h.FECHA_ENTRADA, h.FECHA_SALIDA};
}

bool MismaLinea(const HabitacionReservaMobile& a, const HabitacionReservaMobile& b) {
    return db::MismoCodigo(a.HABITACION_, b.HABITACION_) &&
           DateOf(a.FECHA_ENTRADA) == DateOf(b.FECHA_ENTRADA) &&
           DateOf(a.FECHA_SALIDA) == DateOf(b.FECHA_SALIDA);
}

// The nights a stored line and a line sent share; -1 when the stored line has no dates.
int NochesCompartidas(const HabitacionReservaMobile& h, const LineaGuardada& g) {
    if (!g.entrada || !g.salida) return -1;
    return std::min(DateOf(h.FECHA_SALIDA), DateOf(*g.salida)) -
           std::max(DateOf(h.FECHA_ENTRADA), DateOf(*g.entrada));
}

std::optional<std::string> TipoOpcional(const std::string& tipo) {
    return tipo.empty() ? std::nullopt : std::optional<std::string>(tipo);
}

// [desde, hasta) less the nights of `cubiertas`, as spans.
std::vector<std::pair<int, int>> NochesSinCubrir(int desde, int hasta,
                                                 std::vector<std::pair<int, int>> cubiertas) {
    std::sort(cubiertas.begin(), cubiertas.end());
    std::vector<std::pair<int, int>> libres;
    for (const auto& [entrada, salida] : cubiertas) {
        if (salida <= desde || entrada >= hasta) continue;
        if (entrada > desde) libres.emplace_back(desde, entrada);
        desde = std::max(desde, salida);
    }
    if (desde < hasta) libres.emplace_back(desde, hasta);
    return libres;
}

void QuitarPreciosDia(LlamadaMobile& l, int numero, const LineaGuardada& g,
                      const std::vector<HabitacionReservaMobile>& enviadas,
                      std::set<std::string, db::CodigoMenor>& sin_precios) {
    std::vector<std::pair<int, int>> cubiertas;
    for (const HabitacionReservaMobile& h : enviadas) {
        if (db::MismoCodigo(h.HABITACION_, g.habitacion)) {
            cubiertas.emplace_back(DateOf(h.FECHA_ENTRADA), DateOf(h.FECHA_SALIDA));
        }
    }
    if (cubiertas.empty()) {
        if (sin_precios.insert(g.habitacion).second) {
            l.Sql(kBorrarPreciosDia)
                .SetInteger("RESERVA_", numero)
                .SetString("HABITACION_", g.habitacion)
                .Execute();
        }
        return;
    }
    if (!g.entrada || !g.salida) return;
    for (const auto& [desde, hasta] :
         NochesSinCubrir(DateOf(*g.entrada), DateOf(*g.salida), std::move(cubiertas))) {
        l.Sql(kBorrarPreciosNoches)
            .SetInteger("RESERVA_", numero)
            .SetString("HABITACION_", g.habitacion)
            .SetDate("DESDE", desde)
            .SetDate("HASTA", hasta)
            .Execute();
    }
}

void QuitarLinea(LlamadaMobile& l, int numero, const std::string& texto, const LineaGuardada& g) {
    l.Sql(kBorrarLinea)
        .SetInteger("RESERVA_", numero)
        .SetString("HABITACION_", g.habitacion)
        .SetDate("FECHAIN", g.entrada)
        .SetDate("FECHAOUT", g.salida)
        .Execute();
    l.EscribirLog(kInfo, "Eliminada habitación " + g.habitacion + " de la reserva " + texto +
                             " correctamente");
}

// The line with the prices by day of its own nights only. The details give every line of a
// room all the room's day prices (they are kept by room and day), so each line of a room on
// two lines comes back with the other's days too: written from both, a changed price would
// be written over by the stale copy, and the days of a line removed would come back.
HabitacionReservaMobile ConSusPreciosDia(HabitacionReservaMobile h) {
    const int entrada = DateOf(h.FECHA_ENTRADA);
    const int salida = DateOf(h.FECHA_SALIDA);
    std::erase_if(h.PRECIOS_DIA, [&](const PrecioDiaReserva& p) {
        return DateOf(p.DIA) < entrada || DateOf(p.DIA) >= salida;
    });
    return h;
}

// Writes `h` over the line at `antes`; a line that is no longer there (another program
// removed it since it was read) is added: the last whole save stands.
void ReescribirLinea(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h,
                     const Clave& antes) {
    db::Query& q = l.Sql(kActualizarLinea);
    AsignarColumnasHabitacion(q, numero, h, h.NDIAS())
        .SetString("HABITACION_ANTES", antes.habitacion)
        .SetDate("FECHAIN_ANTES", antes.entrada)
        .SetDate("FECHAOUT_ANTES", antes.salida);
    if (q.Execute() == 0) {
        InsertarHabitacionReserva(l, numero, h);
        return;
    }
    if (h.PRECIO == 0) EscribirPreciosDiaReserva(l, numero, h);
    l.EscribirLog(kInfo, "Habitación " + h.HABITACION_ + " para la reserva " +
                             std::to_string(numero) + " actualizada correctamente en Vestora.");
}

}  // namespace

std::vector<LineaGuardada> LeerLineasGuardadas(LlamadaMobile& l, int numero) {
    std::vector<LineaGuardada> lineas;
    db::Query& q = l.Sql(kLineasGuardadas);
    q.SetInteger("RESERVA_", numero);
    for (q.Open(); !q.Eof(); q.Next()) {
        lineas.push_back({q.get<std::string>("HABITACION_"),
                          q.get<std::optional<std::string>>("TIPOHAB_"),
                          q.get<std::optional<TDateTime>>("FECHAIN"),
                          q.get<std::optional<TDateTime>>("FECHAOUT")});
    }
    q.Close();
    return lineas;
}

DestinoLineas EmparejarLineas(const std::vector<HabitacionReservaMobile>& enviadas,
                              const std::vector<LineaGuardada>& guardadas) {
    DestinoLineas d;
    d.grupo.resize(enviadas.size());
    d.guardada.resize(enviadas.size());
    for (size_t i = 0; i < enviadas.size(); ++i) {
        d.grupo[i] = i;
        for (size_t j = 0; j < i; ++j) {
            if (d.grupo[j] == j && MismaLinea(enviadas[i], enviadas[j])) {
                d.grupo[i] = j;
                break;
            }
        }
    }
    std::vector<bool> reclamada(guardadas.size());
    // Each pass gives a line sent the unclaimed stored line of its room that scores best
    // (-1: not this one); the first pass is the strictest.
    using Puntos = int (*)(const HabitacionReservaMobile&, const LineaGuardada&);
    const Puntos pasadas[] = {
        [](const HabitacionReservaMobile& h, const LineaGuardada& g) {
            return g.entrada && g.salida && DateOf(*g.entrada) == DateOf(h.FECHA_ENTRADA) &&
                           DateOf(*g.salida) == DateOf(h.FECHA_SALIDA)
                       ? 0
                       : -1;
        },
        [](const HabitacionReservaMobile& h, const LineaGuardada& g) {
            const int noches = NochesCompartidas(h, g);
            return noches > 0 ? noches : -1;
        },
        [](const HabitacionReservaMobile&, const LineaGuardada&) { return 0; },
    };
    for (Puntos puntos : pasadas) {
        for (size_t i = 0; i < enviadas.size(); ++i) {
            if (d.grupo[i] != i || d.guardada[i]) continue;
            int mejor = -1;
            for (size_t k = 0; k < guardadas.size(); ++k) {
                if (reclamada[k] ||
                    !db::MismoCodigo(guardadas[k].habitacion, enviadas[i].HABITACION_)) {
                    continue;
                }
                const int p = puntos(enviadas[i], guardadas[k]);
                if (p > mejor) {
                    mejor = p;
                    d.guardada[i] = k;
                }
            }
            if (d.guardada[i]) reclamada[*d.guardada[i]] = true;
        }
    }
    for (size_t k = 0; k < guardadas.size(); ++k) {
        if (!reclamada[k]) d.sobrantes.push_back(k);
    }
    return d;
}

bool HabitacionesLibresActualizacion(LlamadaMobile& l, int numero,
                                     const std::vector<HabitacionReservaMobile>& enviadas,
                                     const std::vector<webres::HabitacionHotel>& hotel,
                                     const std::vector<LineaGuardada>& guardadas,
                                     const DestinoLineas& destino) {
    std::vector<LineaOcupada> nuevas;
    for (size_t i = 0; i < enviadas.size() && i < hotel.size(); ++i) {
        if (destino.grupo[i] != i) continue;
        const int entrada = DateOf(enviadas[i].FECHA_ENTRADA);
        const int salida = DateOf(enviadas[i].FECHA_SALIDA);
        nuevas.push_back(
            {hotel[i].codigo, TipoOpcional(hotel[i].tipo), entrada, salida, entrada, salida});
    }
    std::vector<LineaOcupada> tenidas;
    for (const LineaGuardada& g : guardadas) {
        if (!g.entrada || !g.salida) continue;
        const int entrada = DateOf(*g.entrada);
        const int salida = DateOf(*g.salida);
        tenidas.push_back({g.habitacion, g.tipo, entrada, salida, entrada, salida});
    }
    return LineasDisponibles(l.IBTransaction(), nuevas, tenidas, numero,
                             LlamadaDe(l.Ctx()).Ini().MaxNochesConsulta());
}

void ActualizarHabitacionesReserva(LlamadaMobile& l, int numero, const std::string& texto,
                                   const std::vector<HabitacionReservaMobile>& enviadas,
                                   const std::vector<LineaGuardada>& guardadas,
                                   const DestinoLineas& destino) {
    l.EscribirLog(kInfo, "Actualizando habitaciones...");
    // Removed first: two identical stored lines are found by one key, and the one kept must
    // be the one rewritten.
    std::set<std::string, db::CodigoMenor> sin_precios;
    for (size_t k : destino.sobrantes) {
        QuitarLinea(l, numero, texto, guardadas[k]);
        QuitarPreciosDia(l, numero, guardadas[k], enviadas, sin_precios);
    }
    std::vector<std::optional<Clave>> donde(enviadas.size());
    for (size_t i = 0; i < enviadas.size(); ++i) {
        if (destino.guardada[i]) donde[i] = ClaveDe(guardadas[*destino.guardada[i]]);
    }
    for (size_t i = 0; i < enviadas.size(); ++i) {
        const HabitacionReservaMobile h = ConSusPreciosDia(enviadas[i]);
        std::optional<Clave>& linea = donde[destino.grupo[i]];
        if (linea) {
            ReescribirLinea(l, numero, h, *linea);
        } else {
            InsertarHabitacionReserva(l, numero, h);
        }
        linea = ClaveDe(h);
    }
}

}  // namespace vivi::staff
