/*
 * Draws the next invoice number of series 1 from a configured starting code and the highest number
 * already stored, both read in the caller's transaction. It also formats invoice numbers and
 * splits VAT-inclusive amounts into net and VAT.
 */
#include "billing/facturas/numeracion.h"

#include <cstdio>

#include "catalog/forms/lectura.h"
#include "core/db/query.h"

namespace vivi::billing {
namespace {

// The option is found by its name alone, whatever its section.
constexpr std::string_view kSelectCodigoInicial =
    "SELECT OPTIONVALUE FROM CONFIG WHERE OPTIONNAME = :OPTIONNAME";
constexpr std::string_view kSelectUltimaFactura =
    "SELECT MAX(FACTURA_) AS ULTIMA FROM FACTURA_VESTORA WHERE SERIE_ = :SERIE_";

int CodigoInicial(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectCodigoInicial);
    q.SetString("OPTIONNAME", "CodigoInicialS1");
    q.Open();
    // With no CodigoInicialS1 row the start is 0, so the stored maximum plus 1 always wins.
    if (q.Eof()) return 0;
    return catalog::LeerEntero(q.FieldByName("OPTIONVALUE").AsString());
}

int UltimaFactura(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectUltimaFactura);
    q.SetString("SERIE_", kSerieFacturas);
    q.Open();
    return q.Eof() ? 0 : q.FieldByName("ULTIMA").AsInteger();  // NULL: no invoice yet
}

}  // namespace

int GetSiguienteNumeroFactura(db::Transaction& tx) {
    const int inicial = CodigoInicial(tx);
    const int ultima = UltimaFactura(tx);
    // With start 500 and highest 120, the result is 500. With highest 500 it is 501. With neither
    // a setting nor an invoice, 0 < 0 is false and the result is 1.
    return ultima < inicial ? inicial : ultima + 1;
}

std::string SieteCifras(int numero) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%07d", numero);
    return texto;
}

std::string IdentificadorFactura(int numero) {
    return std::string(kSerieFacturas) + "/" + SieteCifras(numero);
}

// 121 at 21 percent gives 100, and DesglosarIVA takes the VAT as the remainder, 21.
double NetoSinIVA(double importe, double porcentaje) { return importe / (porcentaje / 100 + 1); }

ImporteDesglosado DesglosarIVA(double importe, double porcentaje) {
    const double neto = NetoSinIVA(importe, porcentaje);
    return {neto, importe - neto};
}

}  // namespace vivi::billing
