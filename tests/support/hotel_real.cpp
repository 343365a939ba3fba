/*
 * Fills the reservation tables with a generated hotel in one transaction, one reservation row per
 * pair of lines and one row per line. It then turns the nights the lines occupy into counts per
 * year and month.
 */
#include "support/hotel_real.h"

#include <set>
#include <string>
#include <utility>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi::test {

NochesPorMes AnadirHotelReal(db::Attachment& bd, const HotelReal& h) {
    const TDateTime primero = EncodeDate(h.primer_anio, 1, 1);
    const int dias = static_cast<int>(EncodeDate(h.primer_anio + h.anios, 1, 1) - primero);
    std::set<std::pair<int, int>> ocupadas;  // (day from the first, room)
    db::Transaction tx(bd);
    db::Query reserva(tx);
    reserva.Add("INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (:R, :A)");
    db::Query linea(tx);
    linea.Add(
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
        "VALUES (:R, :H, :E, :S)");
    for (int i = 0; i < h.lineas; ++i) {
        const int numero = h.primera_reserva + i / 2;
        const bool anulada = (i / 2) % 10 == 0;
        if (i % 2 == 0) {
            reserva.SetInteger("R", numero).SetString("A", anulada ? "S" : "N");
            reserva.Execute();
        }
        const int habitacion = 1 + static_cast<int>((i * 7919LL) % h.habitaciones);
        const int llegada = static_cast<int>((i * 104729LL) % dias);
        const int noches = 1 + i % 7;
        linea.SetInteger("R", numero)
            .SetString("H", std::to_string(habitacion))
            .SetDate("E", primero + llegada)
            .SetDate("S", primero + llegada + noches);
        linea.Execute();
        if (anulada) continue;
        // The set holds each (day, room) once, so overlapping lines count a night once. A stay
        // that starts near the span's end can run into the following year, which then gets a key
        // too.
        for (int n = 0; n < noches; ++n) ocupadas.emplace(llegada + n, habitacion);
    }
    tx.Commit();
    NochesPorMes noches;
    for (const auto& [dia, habitacion] : ocupadas) {
        int anio = 0, mes = 0, d = 0;
        DecodeDate(primero + dia, anio, mes, d);
        ++noches[anio][mes - 1];
    }
    return noches;
}

}  // namespace vivi::test
