#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/transaction.h"
#include "core/time/datetime.h"
#include "datos/azar.h"

namespace vivi::bench {

struct Opciones {
    uint64_t semilla = 1;
    int habitaciones = 300;
    int tipos = 12;
    int anos = 3;
    int tarifas = 20;
    int clientes = 3000;
    TDateTime inicio = 0;  // first day of the booked years (1 January)
};

struct TipoHab {
    std::string codigo;
    std::string descripcion;
    double precio_base;  // a double-occupancy night with breakfast in low season
    int habitaciones = 0;
};

struct Hotel {
    std::vector<TipoHab> tipos;
    std::vector<std::string> habitaciones;   // room numbers
    std::vector<size_t> tipo_de_habitacion;  // index into tipos, per room
    std::vector<std::string> regimenes;      // board codes
    int clientes = 0;
};

// Each writes its part of the hotel in the given transaction, drawing from `azar`.
void GenerarCatalogos(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h);
void GenerarHabitaciones(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h);
void GenerarClientes(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h);
void GenerarTarifas(db::Transaction& tx, const Opciones& o, Azar& azar, const Hotel& h);
// Blocks, firm and provisional reservations with their lines and deposits, without two
// live bookings of one room on one night.
void GenerarReservas(db::Transaction& tx, const Opciones& o, Azar& azar, const Hotel& h);

}  // namespace vivi::bench
