#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/forms/formatos.h"
#include "core/time/datetime.h"

namespace vivi::webres {

// One booked room of a reservation: one "[...]" group of the detail list, twenty-three
// "--"-separated fields. Amounts are for the whole stay of that room.
struct DetalleReserva {
    // The room type (provisional, or firm with assignment), or the room itself (firm).
    std::string habitacion_o_tipo;  // TIPOHAB_ or HABITACION_
    std::string regimen;            // REGIMEN_
    TDateTime fecha_in = 0;         // FECHAIN; 0 when not exactly ten characters
    TDateTime fecha_out = 0;        // FECHAOUT
    // Flags: one character as sent ("S"/"N"); an empty field gives "N".
    std::string supletorio;      // SUPLETORIO
    std::string uso_individual;  // USOINDIVIDUAL
    std::string cuna;            // CUNA
    std::string mascota;         // MASCOTA
    std::string tercer_huesped;  // TERCERHUESPED
    std::string cuarto_huesped;  // CUARTOHUESPED
    std::string nino;            // NINO
    int cant_sup_nino = 0;       // CANT_SUP_NINO
    int comensales = 0;          // COMENSALES
    int num_ninos = 0;           // NUMNINOS
    int num_adultos = 0;         // NUMADULTOS
    double precio = 0;           // PRECIO
    double pr_supletorio = 0;    // PR_SUPLETORIO
    double pr_usoind = 0;        // PR_USOIND
    double pr_cuna = 0;          // PR_CUNA
    double pr_mascota = 0;       // PR_MASCOTA
    double pr_3h = 0;            // PR_3H
    double pr_4h = 0;            // PR_4H
    double pr_nino = 0;          // PR_NINO: the whole rest of the group, uncut
};

// Splits a detail list into its group texts, in order: each group runs from the character
// after its first one (normally "[") to the next "]". A list whose last group has no "]"
// is refused whole with catalog::ErrorConversion: what it would book is unknown.
std::vector<std::string_view> DividirDetallesReserva(std::string_view lista);

// Reads one group's text (without its brackets). Throws catalog::ErrorConversion for a
// ten-character date, a non-empty integer or amount field that does not convert.
DetalleReserva LeerDetalleReserva(std::string_view grupo, catalog::FormatoNumeros formato);

}  // namespace vivi::webres
