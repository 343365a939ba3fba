#pragma once

#include <optional>
#include <string>

#include "core/db/commit_check.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::billing {

// The header of an invoice of series 1 as the booking engine's invoicing writes it; the
// fixed columns (kind "R", not paid, not validated, ...) are set by the insert itself.
struct CabeceraFactura {
    int numero = 0;
    TDateTime fecha = 0;  // only its date part is stored
    int cliente = 0;
    std::optional<TDateTime> entrada;  // NULL stays NULL
    std::optional<TDateTime> salida;
    std::string tarjeta;
    int forma_pago = 0;
    int tarifa = 0;
    double base = 0;
    double iva = 0;  // the VAT amount
    double total = 0;
    std::optional<double> anticipo;  // the stay invoice only
};

// One line of an invoice of series 1.
struct LineaFactura {
    int numero_factura = 0;
    int linea = 0;
    std::string concepto;
    int unidades = 0;
    double precio = 0;  // net of VAT
    double iva = 0;     // the VAT rate in percent
    double subtotal = 0;
    // A stay invoice's room line names the reservation detail that it invoices.
    std::optional<int> reserva_provisional;
    std::optional<int> numero_detalle;
};

void InsertarCabeceraFactura(db::Transaction& tx, const CabeceraFactura& c);
// Finds invoice `numero` of series 1 to `cliente`, for an invoice whose commit's answer was
// lost.
db::CommitCheck ComprobacionFactura(int numero, int cliente);
void InsertarLineaFactura(db::Transaction& tx, const LineaFactura& l);

// What an invoice takes from the reservation it invoices and from its customer.
struct ReservaFacturada {
    int cliente = 0;
    std::optional<TDateTime> entrada;
    std::optional<TDateTime> salida;
    std::string tarjeta;
};

// The provisional reservation `numero`, or the firm one, with its customer; nothing when
// either row is missing.
std::optional<ReservaFacturada> LeerReservaFacturada(db::Transaction& tx, int numero,
                                                     bool provisional);

}  // namespace vivi::billing
