#pragma once

#include <string>

#include "core/db/transaction.h"

namespace vivi::billing {

// Every invoice the service issues belongs to series "1".
inline constexpr std::string_view kSerieFacturas = "1";

// The number for the next invoice of series 1: the highest number issued so far plus 1,
// but never below the first number that the hotel's setting CodigoInicialS1 gives.
// The caller holds the booking lock from this draw to the commit of its invoice, so no
// other call can draw the same number meanwhile. A number that the desktop product holds
// (its invoice inserted, not committed) is not passed over, unlike the codes of other new
// rows: the desktop may still roll its invoice back, and the series would then lack that
// number. The insert fails on the key and the invoice is refused, to be asked again. A
// CodigoInicialS1 that is not a whole number throws catalog::ErrorConversion.
int GetSiguienteNumeroFactura(db::Transaction& tx);

// The number with at least seven digits, leading zeros added: 42 gives "0000042".
std::string SieteCifras(int numero);

// "1/" and the number with at least seven digits: 42 gives "1/0000042".
std::string IdentificadorFactura(int numero);

// An amount that includes VAT, split at a rate in percent. Not rounded: the values reach
// the invoice as computed.
struct ImporteDesglosado {
    double neto = 0;
    double iva = 0;
};
ImporteDesglosado DesglosarIVA(double importe, double porcentaje);
double NetoSinIVA(double importe, double porcentaje);

}  // namespace vivi::billing
