#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/forms/formatos.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// One booked room of a listed reservation, as stored. NULLs read as "", 0 or 0.0.
struct DetalleListado {
    std::string habitacion;  // TIPOHAB_ (provisional) or HABITACION_ (firm)
    std::string regimen;
    TDateTime entrada = 0;
    TDateTime salida = 0;
    // SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO.
    std::array<std::string, 7> indicadores;
    int cant_sup_nino = 0;
    int comensales = 0;
    int num_ninos = 0;
    int num_adultos = 0;
    double precio = 0;
};

// One listed reservation: its header and details. A NULL date reads as 0 (30/12/1899).
struct ReservaListada {
    std::string_view tipo;  // "SINH" or "CONH"
    int numero = 0;
    std::string localizador;
    std::string titular;
    std::string telefono;
    TDateTime fecha_reserva = 0;
    TDateTime entrada = 0;
    TDateTime salida = 0;
    double deposito = 0;
    std::string plazo_anulacion;  // the column's text: "" when NULL
    double importe_anulacion = 0;
    std::string estado;  // "A", "R" or a firm reservation's TIPORESERVA
    std::vector<DetalleListado> detalles;
};

// The customer's reservations in list order (see GetReservasCliente).
std::vector<ReservaListada> LeerReservasCliente(db::Transaction& tx, int cliente);

// The text line of one reservation: its header record followed by one group per detail.
std::string LineaReserva(const ReservaListada& r, catalog::FormatoNumeros formato);

}  // namespace vivi::webres
