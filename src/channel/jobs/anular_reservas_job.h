#pragma once

#include <vector>

#include "core/service/servicios_hotel.h"
#include "core/time/datetime.h"

namespace vivi::db {
class Attachment;
}

namespace vivi::channel {

// Whether more than ten minutes have gone by, in whole minutes, from a reservation booked
// at `fecha_reserva` to `ahora`: two readings of the database server's clock, which keeps
// no zone. They are taken as local times of this process's zone: the embedded engine's
// clock runs in it, a server on this machine in the machine's, and a remote server is
// assumed to keep the hotel's time too (one whose clocks never change makes the wait at
// most an hour longer around our changes). Across a change of the clocks the time gone by
// is counted, not the difference of the readings. A reading that the repeated hour of
// autumn makes ambiguous counts at its latest for the booking and at its earliest for now:
// the reservation may then be cancelled up to an hour late, never early.
bool PlazoDePagoVencido(TDateTime fecha_reserva, TDateTime ahora);

// Cancels the firm web reservations that nobody paid: booked on the web ("Página Web"),
// no deposit, still live, booked more than ten minutes ago (by the database server's clock,
// which wrote FECHARESERVA) and on a later day than FechaAnularReservas (by the service's
// clock, whose today is its default); with AnularReservasSinIntentoPago, only those whose
// remarks are empty. Each one is cancelled in a transaction of its own under the booking
// lock, so one that fails does not stop the others and a run that stops half-way keeps
// what it already cancelled.
//
// The job leases its own attachment from the hotel pool for each run, so it never shares
// a connection or a transaction with the web calls. Settings are read at every run.
class AnularReservasNoPagadasJob {
  public:
    explicit AnularReservasNoPagadasJob(ServiciosHotel& servicios);

    // The timer's entry point. Never throws: every failure ends in the service log.
    void OnTimer() noexcept;

    // One run of the job, without the timer's opening log line. Never throws.
    void ComprobarReservasNoPagadas() noexcept;

    // Cancels one reservation with MotivoAnulacion, on the attachment given. A reservation
    // that was paid or cancelled since it was listed is left as it is. Never throws: a
    // failure is rolled back and logged.
    void AnularReservaNoPagada(db::Attachment& bd, int reserva) noexcept;

  private:
    std::vector<int> ListarReservasNoPagadas(db::Attachment& bd);

    ServiciosHotel& servicios_;
};

}  // namespace vivi::channel
