#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "catalog/forms/formatos.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/tarifa_actual.h"

namespace vivi::db {
class Query;
class Transaction;
}  // namespace vivi::db

namespace vivi::catalog {

// The room price of a stay and the prices of its seven supplements, in this order. A
// supplement's price is its unit price summed over the priced nights, whether the booking
// asks for it or not.
enum class Precio {
    kEstancia,
    kSupletorio,
    kUsoIndividual,
    kCuna,
    kMascota,
    kTercerHuesped,
    kCuartoHuesped,
    kNino,
};
struct PreciosDetalle {
    std::array<double, 8> importes{};
    double& operator[](Precio p) { return importes[static_cast<int>(p)]; }
    double operator[](Precio p) const { return importes[static_cast<int>(p)]; }
};

// The statements that price a stay, prepared on first use and run again for every night,
// room type, board type and rate that one call prices; the VAT percentage is read once.
// For one call on one transaction at a time.
class ConsultasPrecio {
  public:
    explicit ConsultasPrecio(db::Transaction& tx);
    ~ConsultasPrecio();
    ConsultasPrecio(const ConsultasPrecio&) = delete;
    ConsultasPrecio& operator=(const ConsultasPrecio&) = delete;

    db::Transaction& tx() { return tx_; }
    db::Query& PeriodoPrecios();
    db::Query& PeriodoSuplementos();
    db::Query& PrecioHabitacion();
    db::Query& Suplementos();
    db::Query& DescuentoPeriodo();
    double PorcentajeIVA();

  private:
    struct Consultas;
    db::Transaction& tx_;
    std::unique_ptr<Consultas> consultas_;
    std::optional<double> iva_;
};

// The stay's prices under `tarifa`, which the caller has loaded with CargarTarifa (the
// offers load a rate once and price many room and board types with it). Each night is
// priced, discounted and rounded to cents by the rate when it applies, else by its
// alternative (one level), else not at all. With ConIVA the sums include VAT, without it
// they exclude it, whichever way the rate's prices are kept. `tarifa` is not changed.
PreciosDetalle CalcularPrecioDetalle(db::Transaction& tx, const TarifaActual& tarifa,
                                     const EstanciaTarifa& estancia, bool ConIVA);
// The same with statements prepared once for many stays.
PreciosDetalle CalcularPrecioDetalle(ConsultasPrecio& consultas, const TarifaActual& tarifa,
                                     const EstanciaTarifa& estancia, bool ConIVA);

// The eight amounts "#0.00" joined by "--".
std::string TextoPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato);
// The eight amounts as one object, "PRECIO_ESTANCIA" to "PRECIO_NINO".
ObjetoJSON ObjetoPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato);
// {"PRECIOS_DETALLE":[{...}]} with the amounts unrounded.
std::string JSONPreciosDetalle(const PreciosDetalle& precios, FormatoNumeros formato);

// The hotel company's VAT percentage (21 for 21 %); 0 when the database has none.
double GetPorcentajeIVA(db::Transaction& tx);

}  // namespace vivi::catalog
