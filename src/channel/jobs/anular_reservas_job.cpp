#include "channel/jobs/anular_reservas_job.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"
#include "core/time/hora_local.h"

namespace vivi::channel {
namespace {

// The booking source that the web booking engine writes on its reservations.
constexpr std::string_view kProcedenciaWeb = "Página Web";

// FECHARESERVA is the database server's CURRENT_TIMESTAMP when the reservation was written,
// so the ten minutes are counted on that same clock: against the service's, a server clock
// behind it (or the service's stepped forward) would cancel a reservation booked a moment
// ago, before its guest could pay. The server's now comes with the rows; the time gone by
// between the two readings is measured here (PlazoDePagoVencido), since both are wall-clock
// readings and their plain difference is an hour out across a change of the clocks.
constexpr std::string_view kSelectNoPagadas[] = {
    "SELECT RH.RESERVA_, RH.FECHARESERVA, CURRENT_TIMESTAMP AS AHORA",
    "FROM RESERVA_VESTORA RH",
    "INNER JOIN PROCEDENCIA P ON P.PROCEDENCIA_ = RH.PROCEDENCIA_",
    "WHERE CAST(RH.FECHARESERVA AS DATE) > :FECHAMINIMA AND RH.DEPOSITO = 0",
    "AND P.DESCRIPCION = :PROCEDENCIA AND (RH.ANULADA = 'N' OR RH.ANULADA IS NULL)",
};
constexpr std::string_view kSoloSinObservaciones =
    "AND (RH.OBSERVACIONES IS NULL OR RH.OBSERVACIONES = '')";
constexpr std::string_view kOrdenNoPagadas = "ORDER BY RH.RESERVA_";

// The listing is not locked: a payment or a cancellation may land before the row is
// reached, so the update checks again that the reservation is live and unpaid instead of
// overwriting a paid reservation or another cancellation's reason and date.
constexpr std::string_view kAnularReserva[] = {
    "UPDATE RESERVA_VESTORA SET ANULADA = 'S', FECHA_ANULACION = :HOY,",
    "MOTIVO_ANULACION = :MOTIVO",
    "WHERE RESERVA_ = :RESERVA_ AND DEPOSITO = 0 AND (ANULADA = 'N' OR ANULADA IS NULL)",
};

db::TransactionParams SoloLectura() {
    db::TransactionParams p;
    p.read_only = true;
    return p;
}

std::string MensajeDe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "error desconocido";
    }
}

constexpr auto kPlazoPago = std::chrono::minutes(10);

}  // namespace

bool PlazoDePagoVencido(TDateTime fecha_reserva, TDateTime ahora) {
    // Whole minutes, as the server counts them between two readings of its clock.
    using std::chrono::floor;
    using std::chrono::minutes;
    return floor<minutes>(InstantesDeHoraLocal(ahora).primero) -
               floor<minutes>(InstantesDeHoraLocal(fecha_reserva).ultimo) >
           kPlazoPago;
}

AnularReservasNoPagadasJob::AnularReservasNoPagadasJob(ServiciosHotel& servicios)
    : servicios_(servicios) {}

void AnularReservasNoPagadasJob::OnTimer() noexcept {
    servicios_.Log().EscribirLog(kInfo, "Comprobando reservas no pagadas...");
    ComprobarReservasNoPagadas();
}

void AnularReservasNoPagadasJob::ComprobarReservasNoPagadas() noexcept {
    try {
        // The pool checks the attachment before lending it again, so a connection lost
        // during this run is not handed to the next caller.
        db::AttachmentPool::Lease bd = servicios_.PoolHotel().Acquire();
        for (int reserva : ListarReservasNoPagadas(*bd)) AnularReservaNoPagada(*bd, reserva);
    } catch (...) {
        servicios_.Log().EscribirLog(kError,
                                     "Ha ocurrido un problema anulando las reservas no pagadas: " +
                                         MensajeDe(std::current_exception()));
    }
}

std::vector<int> AnularReservasNoPagadasJob::ListarReservasNoPagadas(db::Attachment& bd) {
    ServiceSettings& ini = servicios_.Ini();
    const bool sin_intento_pago = ini.AnularReservasSinIntentoPago();
    const TDateTime fecha_minima = ini.FechaAnularReservas();

    db::Transaction tx(bd, SoloLectura());
    db::Query q(tx);
    for (std::string_view linea : kSelectNoPagadas) q.Add(linea);
    if (sin_intento_pago) q.Add(kSoloSinObservaciones);
    q.Add(kOrdenNoPagadas);
    q.SetDate("FECHAMINIMA", fecha_minima);
    q.SetString("PROCEDENCIA", kProcedenciaWeb);

    std::vector<int> reservas;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (PlazoDePagoVencido(q.get<double>("FECHARESERVA"), q.get<double>("AHORA"))) {
            reservas.push_back(q.get<int>("RESERVA_"));
        }
    }
    q.Close();
    tx.Commit();
    return reservas;
}

void AnularReservasNoPagadasJob::AnularReservaNoPagada(db::Attachment& bd, int reserva) noexcept {
    const std::string numero = std::to_string(reserva);
    try {
        // Read once, so the log line names the reason that was written.
        const std::string motivo = servicios_.Ini().MotivoAnulacion();
        uint64_t anuladas = 0;
        {
            // Web calls that book hold this lock from their availability check to their
            // commit; the rooms freed here must not change under them half-way.
            std::lock_guard cerrojo(servicios_.CerrojoReservas());
            db::Transaction tx(bd);
            db::Query q(tx);
            for (std::string_view linea : kAnularReserva) q.Add(linea);
            q.SetDate("HOY", Today());
            q.SetString("MOTIVO", motivo);
            q.SetInteger("RESERVA_", reserva);
            anuladas = q.Execute();
            tx.Commit();
        }
        if (anuladas > 0) {
            servicios_.Log().EscribirLog(
                kInfo, "Anulada la reserva " + numero + " correctamente: " + motivo);
        }
    } catch (...) {
        // The transaction has rolled back on leaving its scope.
        servicios_.Log().EscribirLog(kError, "Error al anular la reserva " + numero + ": " +
                                                 MensajeDe(std::current_exception()));
    }
}

}  // namespace vivi::channel
