#include "catalog/tarifas/precio_estancia.h"

#include <optional>
#include <string_view>

#include "catalog/forms/registro_texto.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/precio_noche.h"
#include "core/db/query.h"

namespace vivi::catalog {
namespace {

constexpr std::string_view kSelectIVA =
    "SELECT I.IVA FROM IVA I JOIN DATOSEMPRESA D ON I.IVA_=D.IVA_";

// The rate that prices each night: the requested one, or for the nights it may not price,
// its alternative. The alternative is read once per stay and kept apart from the session's
// rate, which therefore never changes while a stay is priced.
class TarifasDeEstancia {
  public:
    TarifasDeEstancia(db::Transaction& tx, const TarifaActual& tarifa) : tx_(tx), tarifa_(tarifa) {}

    const TarifaActual* Para(TDateTime noche, const EstanciaTarifa& e) {
        if (TarifaAplicable(tarifa_, noche, e)) return &tarifa_;
        if (tarifa_.Alternativa < 1) return nullptr;
        if (!alternativa_) {
            alternativa_.emplace();
            CargarTarifa(tx_, tarifa_.Alternativa, *alternativa_);
        }
        // One level only: the alternative's own alternative is never tried.
        return TarifaAplicable(*alternativa_, noche, e) ? &*alternativa_ : nullptr;
    }

  private:
    db::Transaction& tx_;
    const TarifaActual& tarifa_;
    std::optional<TarifaActual> alternativa_;
};

void AplicarIVA(ConsultasPrecio& consultas, const TarifaActual& tarifa, bool con_iva,
                PreciosDetalle& suma) {
    if (con_iva == tarifa.IvaIncluido) return;
    const double factor = 1 + consultas.PorcentajeIVA() / 100;
    for (double& importe : suma.importes) importe = con_iva ? importe * factor : importe / factor;
}

}  // namespace

PreciosDetalle CalcularPrecioDetalle(db::Transaction& tx, const TarifaActual& tarifa,
                                     const EstanciaTarifa& estancia, bool ConIVA) {
    ConsultasPrecio consultas(tx);
    return CalcularPrecioDetalle(consultas, tarifa, estancia, ConIVA);
}

PreciosDetalle CalcularPrecioDetalle(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                                     const EstanciaTarifa& estancia, bool ConIVA) {
    PreciosDetalle suma;
    TarifasDeEstancia tarifas(consultas.tx(), tarifa);
    // Date-times compare whole: arriving at midnight and leaving at noon of the third day
    // is three nights.
    for (TDateTime noche = estancia.fIn; noche < estancia.fOut; noche += 1) {
        const TarifaActual* precio_de = tarifas.Para(noche, estancia);
        if (!precio_de) continue;
        const PreciosDetalle precio = CalcularPrecioNoche(consultas, *precio_de, noche, estancia);
        for (size_t i = 0; i < suma.importes.size(); ++i) suma.importes[i] += precio.importes[i];
    }
    // The requested rate says how its prices stand, also for nights of the alternative.
    AplicarIVA(consultas, tarifa, ConIVA, suma);
    return suma;
}

std::string TextoPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato) {
    RegistroTexto registro(formato);
    for (double importe : precios.importes) registro.Importe(importe);
    return registro.Str();
}

ObjetoJSON ObjetoPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato) {
    ObjetoJSON objeto(formato);
    objeto.Importe("PRECIO_ESTANCIA", precios[Precio::kEstancia])
        .Importe("PRECIO_SUPLETORIO", precios[Precio::kSupletorio])
        .Importe("PRECIO_USO_INDIVIDUAL", precios[Precio::kUsoIndividual])
        .Importe("PRECIO_CUNA", precios[Precio::kCuna])
        .Importe("PRECIO_MASCOTA", precios[Precio::kMascota])
        .Importe("PRECIO_3_HUESPED", precios[Precio::kTercerHuesped])
        .Importe("PRECIO_4_HUESPED", precios[Precio::kCuartoHuesped])
        .Importe("PRECIO_NINO", precios[Precio::kNino]);
    return objeto;
}

std::string JSONPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato) {
    return RespuestaJSON("PRECIOS_DETALLE").Agregar(ObjetoPreciosDetalle(precios, formato)).Str();
}

double ConsultasPrecio::PorcentajeIVA() {
    if (!iva_) iva_ = GetPorcentajeIVA(tx_);
    return *iva_;
}

double GetPorcentajeIVA(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectIVA);
    q.Open();
    return q.Eof() ? 0 : q.get<double>("IVA");
}

}  // namespace vivi::catalog
