#pragma once

#include <array>
#include <map>

#include "core/db/attachment.h"

namespace vivi::test {

// A hotel of real size: years of reservation lines in a hotel database (a few years of a
// real hotel hold some 20,000), for a test or a measure of what a call walks there.
struct HotelReal {
    int lineas = 20000;
    int primer_anio = 2040;  // the lines arrive within `anios` years from its first day
    int anios = 6;
    int habitaciones = 300;  // named "1" to "300"
    int primera_reserva = 1000000;  // RESERVA_ of the first; two lines each
};

// The nights of each month on which each room is occupied (each room once a night), by
// year and month (1 to 12), as the lines added say.
using NochesPorMes = std::map<int, std::array<long long, 12>>;

// Adds the lines, with bound parameters and in one transaction: two lines a reservation, of
// one to seven nights on rooms spread over the hotel, one reservation in ten cancelled (its
// lines occupy nothing). Answers the occupancy that they make.
NochesPorMes AnadirHotelReal(db::Attachment& bd, const HotelReal& h = {});

}  // namespace vivi::test
