#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "catalog/forms/formatos.h"
#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/tarifa_actual.h"

namespace vivi::db {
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

// The rows that price stays, read through statements prepared once and kept for the rest
// of the call: the periods and length-of-stay discount of a rate's night, and the price and
// supplement rows of a rate, period, room type and board type, are the same for every
// stay, room type and board type that one call prices. The VAT percentage is read once.
// For one call on one transaction at a time.
class ConsultasPrecio {
  public:
    explicit ConsultasPrecio(db::Transaction& tx);
    ~ConsultasPrecio();
    ConsultasPrecio(const ConsultasPrecio&) = delete;
    ConsultasPrecio& operator=(const ConsultasPrecio&) = delete;

    db::Transaction& tx() { return tx_; }

    // The lowest period of the rate's prices (or supplements) that covers the night; 0 when
    // none does.
    int PeriodoPrecios(int tarifa, TDateTime noche);
    int PeriodoSuplementos(int tarifa, TDateTime noche);
    // The room price of the row (codes in any letter case); 0 without a row.
    double PrecioHabitacion(int tarifa, int periodo, const std::string& tipo,
                            const std::string& regimen);
    // The seven supplement unit prices of the row, extra bed to child; zeros without a row.
    std::array<double, 7> Suplementos(int tarifa, int periodo, const std::string& tipo,
                                      const std::string& regimen);
    // The length-of-stay discount of the night's lowest discount period, if any.
    struct DescuentoEstancia {
        int MinNoches = 0;
        int MaxNoches = 0;
        double PorDto = 0;
    };
    std::optional<DescuentoEstancia> Descuento(int tarifa, TDateTime noche);
    double PorcentajeIVA();

  private:
    struct Filas;
    db::Transaction& tx_;
    std::unique_ptr<Filas> filas_;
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
