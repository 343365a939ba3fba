#include "webres/disponibilidad/contar_habitaciones_libres.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "catalog/disponibilidad/lecturas_disponibilidad.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"
#include "core/db/codigos.h"
#include "core/db/query.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kMargenDelTipo[] = {
    "SELECT (SELECT SUM(MAXIMO) FROM TIPOHAB WHERE UPPER(TIPOHAB_)=UPPER(:TIPOHAB_)) AS MAXIMO,",
    "(SELECT COUNT(*) FROM HABITACION WHERE UPPER(TIPOHAB_)=UPPER(:TIPOHAB_)) AS HABITACIONES",
    "FROM RDB$DATABASE",
};
constexpr std::string_view kMargenHotel[] = {
    "SELECT (SELECT SUM(MAXIMO) FROM TIPOHAB) AS MAXIMO,",
    "(SELECT COUNT(*) FROM HABITACION) AS HABITACIONES",
    "FROM RDB$DATABASE",
};

template <size_t N>
void AddLines(db::Query& q, const std::string_view (&lines)[N]) {
    for (std::string_view line : lines) q.Add(line);
}

// The count before the cap, with what the cap and the room pick need.
struct Recuento {
    int libres = 0;
    std::vector<std::string> habitaciones;  // free rooms, in the query's order
    // Room numbers of [NumerosHabitaciones], matched with the database's as it compares them.
    std::set<std::string, db::CodigoMenor> listadas;
};

std::set<std::string, db::CodigoMenor> HabitacionesListadas(const ServiceSettings& ini) {
    std::set<std::string, db::CodigoMenor> listadas;
    for (const std::string& clave : ini.NumerosHabitaciones()) {
        std::string numero = CodigoClave(clave);
        if (!numero.empty()) listadas.insert(std::move(numero));
    }
    return listadas;
}

// The reservation number whose own lines of the given kind are left out, if any.
std::optional<int> Propia(const ConsultaHabitacionesLibres& c, bool provisional) {
    if (!c.reescrita) return std::nullopt;
    const std::string& tipo = c.reescrita->tipo;
    bool es = provisional ? tipo == kSinHabitacion : tipo == kConHabitacion;
    return es ? std::optional<int>(c.reescrita->numero) : std::nullopt;
}

// The option is read as the product reads a Boolean field: true when the text begins
// with T or Y in either case; no row, NULL or any other text is false.
bool OverbookingPermitido(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(catalog::sentencias::kPermitirOverbooking);
    q.Open();
    if (q.Eof()) return false;
    const std::string valor = q.get<std::string>("OPTIONVALUE");
    return !valor.empty() && std::string_view("TtYy").find(valor.front()) != std::string::npos;
}

// The rooms that may be sold beyond the real ones: sum of TIPOHAB.MAXIMO less the rooms.
int MargenOverbooking(db::Transaction& tx, const std::optional<std::string>& tipo) {
    db::Query q(tx);
    if (tipo) {
        AddLines(q, kMargenDelTipo);
        q.SetString("TIPOHAB_", *tipo);
    } else {
        AddLines(q, kMargenHotel);
    }
    q.Open();
    return q.get<int>("MAXIMO") - q.get<int>("HABITACIONES");
}

std::optional<Recuento> Recontar(db::Transaction& tx, const ServiceSettings& ini,
                                 const ConsultaHabitacionesLibres& c) {
    if (c.estancia.entrada < Today()) return std::nullopt;
    Recuento r;
    r.listadas = HabitacionesListadas(ini);
    const Estancia& e = c.estancia;
    const catalog::Disponibilidad d = catalog::LeerDisponibilidad(
        tx, {e.entrada, e.salida, c.tipo_habitacion, Propia(c, false), Propia(c, true)});
    for (const auto& h : d.Habitaciones()) r.habitaciones.push_back(h.codigo);
    r.libres = d.Libres();
    if (OverbookingPermitido(tx)) r.libres += MargenOverbooking(tx, c.tipo_habitacion);
    // Provisional lines without a room beyond the free rooms leave none free, not fewer
    // than none: a booking engine adds the counts up and shows them.
    r.libres = std::max(r.libres, 0);
    return r;
}

}  // namespace

int ContarHabitacionesLibres(db::Transaction& tx, const ServiceSettings& ini,
                             const ConsultaHabitacionesLibres& consulta) {
    std::optional<Recuento> r = Recontar(tx, ini, consulta);
    if (!r) return 0;
    if (r->libres > 0 && ini.AsignarHabitacion()) {
        auto listadas = std::count_if(r->habitaciones.begin(), r->habitaciones.end(),
                                      [&](const std::string& h) { return r->listadas.count(h); });
        r->libres = std::min(r->libres, static_cast<int>(listadas));
    }
    return r->libres;
}

std::string PrimeraHabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                                   const ConsultaHabitacionesLibres& consulta) {
    std::optional<Recuento> r = Recontar(tx, ini, consulta);
    if (!r || r->libres <= 0 || r->habitaciones.empty()) return "";
    for (const std::string& h : r->habitaciones) {
        if (r->listadas.count(h)) return h;
    }
    return r->habitaciones.back();
}

std::string HabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                            std::string_view habitacion,
                            const ConsultaHabitacionesLibres& consulta) {
    std::optional<Recuento> r = Recontar(tx, ini, consulta);
    if (!r || r->libres <= 0) return "";
    const auto libre =
        std::find_if(r->habitaciones.begin(), r->habitaciones.end(),
                     [&](const std::string& h) { return db::MismoCodigo(h, habitacion); });
    return libre == r->habitaciones.end() ? "" : *libre;
}

int GetHabitacionesLibresTipoReserva(db::Transaction& tx, const ServiceSettings& ini,
                                     std::string_view tipo_habitacion, TDateTime entrada,
                                     TDateTime salida, bool reescribiendo,
                                     std::string_view tipo_reserva, int numero) {
    ConsultaHabitacionesLibres c{{entrada, salida}, std::string(tipo_habitacion), std::nullopt};
    if (reescribiendo) c.reescrita = ReservaReescrita{std::string(tipo_reserva), numero};
    return ContarHabitacionesLibres(tx, ini, c);
}

std::string GetPrimeraHabitacionLibre(db::Transaction& tx, const ServiceSettings& ini,
                                      std::string_view tipo_habitacion, TDateTime entrada,
                                      TDateTime salida) {
    return PrimeraHabitacionLibre(tx, ini, {{entrada, salida}, std::string(tipo_habitacion), {}});
}

}  // namespace vivi::webres
