#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/db/transaction.h"

namespace vivi::billing {

// How a listed value is written: texts as stored, integers in decimal, dates and amounts
// in the record's or the JSON's own form.
enum class Formato { kTexto, kEntero, kFecha, kImporte };

// One listed value as read; NULL reads as "", 0, the zero date or 0.00.
struct ValorListado {
    Formato formato = Formato::kTexto;
    std::string texto;
    long long entero = 0;
    double numero = 0;  // amounts and dates
};

struct CampoListado {
    std::string_view columna;
    Formato formato;
    std::string_view clave_json;
};

// The fields of an invoice and of an invoice line, in the order of the text record.
extern const std::vector<CampoListado> kCamposFactura;
extern const std::vector<CampoListado> kCamposLinea;
// The positions in kCamposFactura of the invoice's JSON members, in their own order.
extern const std::vector<size_t> kOrdenJSONFactura;

struct FacturaListada {
    std::vector<ValorListado> campos;               // as kCamposFactura
    std::vector<std::vector<ValorListado>> lineas;  // each as kCamposLinea, by line number
};

std::vector<FacturaListada> LeerFacturasCliente(db::Transaction& tx, int cliente);

}  // namespace vivi::billing
