#pragma once

#include <array>
#include <string>
#include <vector>

#include "billing/facturas/registros_factura.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::billing {

// The supplements of a reservation detail, in the order their invoice lines are written.
enum Suplemento {
    kSupletorio,
    kUsoIndividual,
    kCuna,
    kMascota,
    kTercerHuesped,
    kCuartoHuesped,
    kNino,
    kNumSuplementos
};

// One detail of a provisional reservation with its room-type description and board name,
// as its invoice lines need it. Amounts include VAT.
struct DetalleFacturable {
    int numero = 0;
    std::string tipo_habitacion;  // TIPOHAB.DESCRIPCION
    std::string regimen;          // REGIMEN.REGIMEN
    TDateTime entrada = 0;
    TDateTime salida = 0;
    int noches = 0;
    double precio = 0;
    std::array<bool, kNumSuplementos> cobrado{};  // flag exactly "S"
    std::array<double, kNumSuplementos> precio_suplemento{};
    int ninos = 0;  // CANT_SUP_NINO
};

// The details of the reservation whose room type and board type both exist (the others
// cannot be described on an invoice and are left out), by detail number.
std::vector<DetalleFacturable> LeerDetallesFacturables(db::Transaction& tx, int reserva);

// The lines of one detail, numbered from `primera_linea`: its room line first (naming the
// detail), then one per charged supplement, all net of VAT at `porcentaje`.
std::vector<LineaFactura> LineasDetalle(const DetalleFacturable& d, int reserva, int factura,
                                        int primera_linea, double porcentaje);

}  // namespace vivi::billing
