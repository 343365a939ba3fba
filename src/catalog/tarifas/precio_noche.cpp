/*
 * Prices one night of a stay under one rate and keeps the database lookups that do it.
 * ConsultasPrecio owns a Filas of five caches, each pairing one prepared statement with a map from
 * its key to the value read. The room price goes from period lookup to price row to discounts,
 * while the supplements go from period lookup to supplement row. CalcularPrecioNoche ties these
 * steps together and rounds every amount to cents.
 */
#include "catalog/tarifas/precio_noche.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "catalog/forms/lectura.h"
#include "core/db/query.h"

namespace vivi::catalog {
namespace {

// Several periods may overlap a night: the lowest period code wins, for prices, for
// supplements and for discounts alike.
constexpr std::string_view kPeriodoPrecios =
    "SELECT DISTINCT T.PERIODO_ FROM TARIFA_AV_PRECIOS T JOIN PERIODO P ON "
    "T.PERIODO_=P.PERIODO_ WHERE T.TARIFA_=:TARIFA_ AND (P.FECHA_INI<=:NOCHE AND "
    "P.FECHA_FIN>=:NOCHE) ORDER BY T.PERIODO_";

constexpr std::string_view kPeriodoSuplementos =
    "SELECT DISTINCT T.PERIODO_ FROM TARIFA_AV_SUPLEMENTOS T JOIN PERIODO P ON "
    "T.PERIODO_=P.PERIODO_ WHERE T.TARIFA_=:TARIFA_ AND (P.FECHA_INI<=:NOCHE AND "
    "P.FECHA_FIN>=:NOCHE) ORDER BY T.PERIODO_";

constexpr std::string_view kPrecioHabitacion =
    "SELECT PRECIO FROM TARIFA_AV_PRECIOS T WHERE T.TARIFA_=:TARIFA_ AND "
    "T.PERIODO_=:PERIODO_ AND UPPER(T.TIPOHAB_)=UPPER(:TIPOHAB_) AND "
    "UPPER(T.REGIMEN_)=UPPER(:REGIMEN_)";

constexpr std::string_view kSuplementos =
    "SELECT SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO "
    "FROM TARIFA_AV_SUPLEMENTOS T WHERE T.TARIFA_=:TARIFA_ AND T.PERIODO_=:PERIODO_ AND "
    "UPPER(T.TIPOHAB_)=UPPER(:TIPOHAB_) AND UPPER(T.REGIMEN_)=UPPER(:REGIMEN_)";

constexpr std::string_view kDescuentoPeriodo =
    "SELECT MIN_NOCHES, MAX_NOCHES, POR_DTO FROM TARIFA_AV_DTOS_PERIODO T JOIN PERIODO P ON "
    "T.PERIODO_=P.PERIODO_ WHERE T.TARIFA_=:TARIFA_ AND (P.FECHA_INI<=:NOCHE AND "
    "P.FECHA_FIN>=:NOCHE) ORDER BY T.PERIODO_";

// A night by its date, as the statements bind it.
int Dia(TDateTime noche) { return static_cast<int>(std::floor(noche)); }

// One cached lookup: its statement, prepared on the first miss, and the values it gave.
template <typename Clave, typename Valor>
class Cache {
  public:
    // The statement text is added once here; each later miss only rebinds its parameters and opens
    // it again.
    Cache(db::Transaction& tx, std::string_view sql) : q_(tx) { q_.Add(sql); }

    template <typename Leer>
    const Valor& Get(const Clave& clave, Leer&& leer) {
        // A hit returns the stored value without touching the database, so a 0, an all-zero row or
        // an empty optional read once is also reused for that key.
        auto it = valores_.find(clave);
        if (it == valores_.end()) {
            // The reader binds and opens the statement itself, and closing it right after lets the
            // next miss rebind it. The returned reference stays valid because std::map never moves
            // its elements on insertion.
            it = valores_.emplace(clave, leer(q_)).first;
            q_.Close();
        }
        return it->second;
    }

  private:
    db::Query q_;
    std::map<Clave, Valor> valores_;
};

using ClaveNoche = std::pair<int, int>;                            // rate, day
using ClaveFila = std::tuple<int, int, std::string, std::string>;  // rate, period, type, board

// The statement orders periods ascending, so the first row is the lowest covering period; with no
// row the night gets period 0.
int PeriodoDeNoche(db::Query& q, const ClaveNoche& c) {
    q.SetInteger("TARIFA_", c.first).SetDate("NOCHE", c.second);
    q.Open();
    return q.Eof() ? 0 : q.get<int>("PERIODO_");
}

// Opens the row of the rate, period, room type and board type (letters in any case).
void AbrirFilaPeriodo(db::Query& q, const ClaveFila& c) {
    q.SetInteger("TARIFA_", std::get<0>(c)).SetInteger("PERIODO_", std::get<1>(c));
    q.SetString("TIPOHAB_", std::get<2>(c)).SetString("REGIMEN_", std::get<3>(c));
    q.Open();
}

// Rounded as "#0.00" rounds, so the stay is the sum of the nights its guest is shown.
double ACentimos(double importe) {
    // Using a fixed point separator on both sides makes the round trip independent of the caller's
    // number format.
    constexpr FormatoNumeros kPunto{'.'};
    return LeerImporte(FormatoImporteRegistro(importe, kPunto), kPunto);
}

// The period's length-of-stay percent for a stay of `noches` nights.
double PorcentajeEstancia(int minimo, int maximo, double porcentaje, int noches) {
    // A negative limit turns the discount off altogether, while 0 leaves that side open. For
    // example, with minimo 3 and maximo 0 a five-night stay gets the percent and a two-night stay
    // gets 0.
    if (minimo < 0 || maximo < 0) return 0;
    if (minimo > 0 && noches < minimo) return 0;
    if (maximo > 0 && noches > maximo) return 0;
    return porcentaje;
}

double PorcentajeAntelacion(const TarifaActual& t, const EstanciaTarifa& e) {
    // Counted from the booking date to arrival: with DiasAntelacionDto 30, a booking made 40 days
    // ahead gets the whole percent and one made 20 days ahead gets none.
    if (t.DtoAntelacion <= 0) return 0;
    return DiasEntre(e.FechaReserva, e.fIn) >= t.DiasAntelacionDto ? t.DtoAntelacion : 0;
}

}  // namespace

// One cache per statement. The two period caches share PeriodoDeNoche but stay apart because they
// query different tables.
struct ConsultasPrecio::Filas {
    explicit Filas(db::Transaction& tx)
        : periodo_precios(tx, kPeriodoPrecios),
          periodo_suplementos(tx, kPeriodoSuplementos),
          precio_habitacion(tx, kPrecioHabitacion),
          suplementos(tx, kSuplementos),
          descuento(tx, kDescuentoPeriodo) {}
    Cache<ClaveNoche, int> periodo_precios, periodo_suplementos;
    Cache<ClaveFila, double> precio_habitacion;
    Cache<ClaveFila, std::array<double, 7>> suplementos;
    Cache<ClaveNoche, std::optional<DescuentoEstancia>> descuento;
};

ConsultasPrecio::ConsultasPrecio(db::Transaction& tx)
    : tx_(tx), filas_(std::make_unique<Filas>(tx)) {}
// Defaulted here, where Filas is complete, because std::unique_ptr needs the full type to delete
// it.
ConsultasPrecio::~ConsultasPrecio() = default;

int ConsultasPrecio::PeriodoPrecios(int tarifa, TDateTime noche) {
    // Keyed by the night's day, so any time within the same day reuses the first lookup.
    return filas_->periodo_precios.Get({tarifa, Dia(noche)}, [&](db::Query& q) {
        return PeriodoDeNoche(q, {tarifa, Dia(noche)});
    });
}

int ConsultasPrecio::PeriodoSuplementos(int tarifa, TDateTime noche) {
    return filas_->periodo_suplementos.Get({tarifa, Dia(noche)}, [&](db::Query& q) {
        return PeriodoDeNoche(q, {tarifa, Dia(noche)});
    });
}

double ConsultasPrecio::PrecioHabitacion(int tarifa, int periodo, const std::string& tipo,
                                         const std::string& regimen) {
    const ClaveFila clave{tarifa, periodo, tipo, regimen};
    return filas_->precio_habitacion.Get(clave, [&](db::Query& q) {
        AbrirFilaPeriodo(q, clave);
        return q.Eof() ? 0.0 : q.get<double>("PRECIO");
    });
}

std::array<double, 7> ConsultasPrecio::Suplementos(int tarifa, int periodo, const std::string& tipo,
                                                   const std::string& regimen) {
    const ClaveFila clave{tarifa, periodo, tipo, regimen};
    return filas_->suplementos.Get(clave, [&](db::Query& q) {
        std::array<double, 7> unidades{};
        AbrirFilaPeriodo(q, clave);
        if (!q.Eof()) {
            for (int i = 0; i < 7; ++i) unidades[i] = q.FieldByIndex(i).AsFloat();
        }
        return unidades;
    });
}

std::optional<ConsultasPrecio::DescuentoEstancia> ConsultasPrecio::Descuento(int tarifa,
                                                                             TDateTime noche) {
    return filas_->descuento.Get(
        {tarifa, Dia(noche)}, [&](db::Query& q) -> std::optional<DescuentoEstancia> {
            q.SetInteger("TARIFA_", tarifa).SetDate("NOCHE", noche);
            q.Open();
            if (q.Eof()) return std::nullopt;
            return DescuentoEstancia{q.get<int>("MIN_NOCHES"), q.get<int>("MAX_NOCHES"),
                                     q.get<double>("POR_DTO")};
        });
}

double AplicarDescuentosTarifa(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                               double precio, TDateTime Noche, const EstanciaTarifa& e) {
    double por_estancia = 0;
    // The whole stay's length decides, not the nights priced so far, so each night gets the
    // length-of-stay percent of its own period measured against the same night count.
    if (const auto d = consultas.Descuento(tarifa.Codigo, Noche)) {
        por_estancia =
            PorcentajeEstancia(d->MinNoches, d->MaxNoches, d->PorDto, DiasEntre(e.fIn, e.fOut));
    }
    const double por_antelacion = PorcentajeAntelacion(tarifa, e);
    // The two discounts apply one after the other, so they compound: 100 with a 10 % advance
    // discount becomes 90, and a 5 % length-of-stay discount then gives 85.5, not 85.
    if (por_antelacion > 0) precio -= precio * por_antelacion / 100;
    if (por_estancia > 0) precio -= precio * por_estancia / 100;
    return precio;
}

PreciosDetalle CalcularPrecioNoche(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                                   TDateTime Noche, const EstanciaTarifa& e) {
    PreciosDetalle noche;
    // The room price and the supplements find their periods separately, so one night may take them
    // from different periods.
    const int periodo_precios = consultas.PeriodoPrecios(tarifa.Codigo, Noche);
    const double habitacion =
        consultas.PrecioHabitacion(tarifa.Codigo, periodo_precios, e.TipoHab, e.Regimen);
    const int periodo_suplementos = consultas.PeriodoSuplementos(tarifa.Codigo, Noche);
    const std::array<double, 7> unidades =
        consultas.Suplementos(tarifa.Codigo, periodo_suplementos, e.TipoHab, e.Regimen);
    // Supplement i lands at index i + 1, after the room price at kEstancia, which matches the
    // order of Precio.
    for (int i = 0; i < 7; ++i) noche.importes[i + 1] = unidades[i];
    // Supplements are never discounted.
    noche[Precio::kEstancia] = AplicarDescuentosTarifa(consultas, tarifa, habitacion, Noche, e);
    // Amounts are rounded after the discount, so each one is what a single night shows, and the
    // stay then sums these rounded values.
    for (double& importe : noche.importes) importe = ACentimos(importe);
    return noche;
}

}  // namespace vivi::catalog
