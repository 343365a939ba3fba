#include "catalog/tarifas/precio_noche.h"

#include <string_view>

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

// The period of the night, 0 when none covers it.
int PeriodoDeNoche(db::Query& q, int tarifa, TDateTime noche) {
    q.SetInteger("TARIFA_", tarifa).SetDate("NOCHE", noche);
    q.Open();
    const int periodo = q.Eof() ? 0 : q.get<int>("PERIODO_");
    q.Close();
    return periodo;
}

// Opens the row of the rate, period, room type and board type (letters in any case).
void AbrirFilaPeriodo(db::Query& q, int tarifa, int periodo, const EstanciaTarifa& e) {
    q.SetInteger("TARIFA_", tarifa).SetInteger("PERIODO_", periodo);
    q.SetString("TIPOHAB_", e.TipoHab).SetString("REGIMEN_", e.Regimen);
    q.Open();
}

// Rounded as "#0.00" rounds, so the stay is the sum of the nights its guest is shown.
double ACentimos(double importe) {
    constexpr FormatoNumeros kPunto{'.'};
    return LeerImporte(FormatoImporteRegistro(importe, kPunto), kPunto);
}

// The period's length-of-stay percent for a stay of `noches` nights.
double PorcentajeEstancia(int minimo, int maximo, double porcentaje, int noches) {
    if (minimo < 0 || maximo < 0) return 0;
    if (minimo > 0 && noches < minimo) return 0;
    if (maximo > 0 && noches > maximo) return 0;
    return porcentaje;
}

double PorcentajeAntelacion(const TarifaActual& t, const EstanciaTarifa& e) {
    if (t.DtoAntelacion <= 0) return 0;
    return DiasEntre(e.FechaReserva, e.fIn) >= t.DiasAntelacionDto ? t.DtoAntelacion : 0;
}

}  // namespace

struct ConsultasPrecio::Consultas {
    explicit Consultas(db::Transaction& tx)
        : periodo_precios(tx),
          periodo_suplementos(tx),
          precio_habitacion(tx),
          suplementos(tx),
          descuento_periodo(tx) {
        periodo_precios.Add(kPeriodoPrecios);
        periodo_suplementos.Add(kPeriodoSuplementos);
        precio_habitacion.Add(kPrecioHabitacion);
        suplementos.Add(kSuplementos);
        descuento_periodo.Add(kDescuentoPeriodo);
    }
    db::Query periodo_precios, periodo_suplementos, precio_habitacion, suplementos,
        descuento_periodo;
};

ConsultasPrecio::ConsultasPrecio(db::Transaction& tx)
    : tx_(tx), consultas_(std::make_unique<Consultas>(tx)) {}
ConsultasPrecio::~ConsultasPrecio() = default;

db::Query& ConsultasPrecio::PeriodoPrecios() { return consultas_->periodo_precios; }
db::Query& ConsultasPrecio::PeriodoSuplementos() { return consultas_->periodo_suplementos; }
db::Query& ConsultasPrecio::PrecioHabitacion() { return consultas_->precio_habitacion; }
db::Query& ConsultasPrecio::Suplementos() { return consultas_->suplementos; }
db::Query& ConsultasPrecio::DescuentoPeriodo() { return consultas_->descuento_periodo; }

double AplicarDescuentosTarifa(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                               double precio, TDateTime Noche, const EstanciaTarifa& e) {
    double por_estancia = 0;
    {
        db::Query& q = consultas.DescuentoPeriodo();
        q.SetInteger("TARIFA_", tarifa.Codigo).SetDate("NOCHE", Noche);
        q.Open();
        if (!q.Eof()) {
            por_estancia = PorcentajeEstancia(q.get<int>("MIN_NOCHES"), q.get<int>("MAX_NOCHES"),
                                              q.get<double>("POR_DTO"), DiasEntre(e.fIn, e.fOut));
        }
        q.Close();
    }
    const double por_antelacion = PorcentajeAntelacion(tarifa, e);
    if (por_antelacion > 0) precio -= precio * por_antelacion / 100;
    if (por_estancia > 0) precio -= precio * por_estancia / 100;
    return precio;
}

PreciosDetalle CalcularPrecioNoche(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                                   TDateTime Noche, const EstanciaTarifa& e) {
    PreciosDetalle noche;
    double habitacion = 0;
    {
        const int periodo = PeriodoDeNoche(consultas.PeriodoPrecios(), tarifa.Codigo, Noche);
        db::Query& q = consultas.PrecioHabitacion();
        AbrirFilaPeriodo(q, tarifa.Codigo, periodo, e);
        if (!q.Eof()) habitacion = q.get<double>("PRECIO");
        q.Close();
    }
    {
        const int periodo = PeriodoDeNoche(consultas.PeriodoSuplementos(), tarifa.Codigo, Noche);
        db::Query& q = consultas.Suplementos();
        AbrirFilaPeriodo(q, tarifa.Codigo, periodo, e);
        if (!q.Eof()) {
            for (int i = 1; i < 8; ++i) noche.importes[i] = q.FieldByIndex(i - 1).AsFloat();
        }
        q.Close();
    }
    // Supplements are never discounted.
    noche[Precio::kEstancia] = AplicarDescuentosTarifa(consultas, tarifa, habitacion, Noche, e);
    for (double& importe : noche.importes) importe = ACentimos(importe);
    return noche;
}

}  // namespace vivi::catalog
