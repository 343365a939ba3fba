#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channel/jobs/anular_reservas_job.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/service_settings.h"
#include "core/service/servicios_hotel.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/zona_horaria.h"

namespace vivi::channel {
namespace {

namespace fs = std::filesystem;
using Line = test::RecordingLogger::Line;

// Booking sources of the sample hotel.
constexpr int kTelefono = 1;
constexpr int kWeb = 2;

const std::string kComprobando = "Comprobando reservas no pagadas...";
const std::string kMotivoDefecto = "Error en el pago de Darozav Avu.";

TDateTime Momento(int y, int mo, int d, int h, int mi) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0);
}
struct Reserva {
    int numero;
    // FECHARESERVA: so many minutes before the database server's now, as a save writes it,
    // unless a fixed moment is given.
    int minutos = 11;
    std::optional<TDateTime> fecha_reserva = std::nullopt;
    int procedencia = kWeb;
    double deposito = 0.0;
    std::optional<std::string> anulada = "N";
    std::optional<std::string> observaciones = std::nullopt;
};

// The sample hotel with the reservations of a test, the service settings in a folder of
// their own, and the job over them. "Now" is fixed by each test.
class UnpaidTest : public ::testing::Test {
  protected:
    UnpaidTest()
        : database_(
              test::MakeDatabase({fs::path(VIVI_SOURCE_DIR) / "schema" / "hotel.sql",
                                  fs::path(VIVI_SOURCE_DIR) / "schema" / "hotel_sample.sql"})),
          ini_(dir_.path()),
          servicios_(log_, ini_, test::TestConnect(database_), 4),
          job_(servicios_) {}
    ~UnpaidTest() override { clock::SetNowForTesting(std::nullopt); }

    void SetNow(TDateTime now) { clock::SetNowForTesting(ToTimePoint(now)); }
    void SetIni(std::string_view key, std::string_view value) {
        ini_.IniServicio().WriteString("Reservas", key, value);
    }

    db::Attachment Attach() const { return db::Attachment::Attach(test::TestConnect(database_)); }

    void Insert(const std::vector<Reserva>& reservas) {
        db::Attachment bd = Attach();
        db::Transaction tx(bd);
        for (const Reserva& r : reservas) {
            db::Query q(tx);
            q.Add("INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE, FECHARESERVA, FECHAIN,");
            q.Add("FECHAOUT, NDIAS, PROCEDENCIA_, DEPOSITO, TIPORESERVA, OBSERVACIONES, ANULADA)");
            if (r.fecha_reserva) {
                q.Add("VALUES (:RESERVA_, 'Cliente', :FECHARESERVA,");
                q.SetDateTime("FECHARESERVA", *r.fecha_reserva);
            } else {
                q.Add("VALUES (:RESERVA_, 'Cliente',");
                q.Add("DATEADD(CAST(:MINUTOS AS INTEGER) MINUTE TO CURRENT_TIMESTAMP),");
                q.SetInteger("MINUTOS", -r.minutos);
            }
            q.Add("DATE '2026-06-01', DATE '2026-06-03', 2, :PROCEDENCIA, :DEPOSITO, 'R', :OBS,");
            q.Add(":ANULADA)");
            q.SetInteger("RESERVA_", r.numero);
            q.SetInteger("PROCEDENCIA", r.procedencia).SetFloat("DEPOSITO", r.deposito);
            r.observaciones ? q.SetString("OBS", *r.observaciones) : q.SetNull("OBS");
            r.anulada ? q.SetString("ANULADA", *r.anulada) : q.SetNull("ANULADA");
            q.Execute();
        }
        tx.Commit();
    }

    struct Estado {
        std::optional<std::string> anulada;
        std::optional<std::string> motivo;
        std::optional<double> fecha_anulacion;
    };
    Estado Leer(int numero) const {
        db::Attachment bd = Attach();
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add("SELECT ANULADA, MOTIVO_ANULACION, FECHA_ANULACION FROM RESERVA_VESTORA");
        q.Add("WHERE RESERVA_ = :R");
        q.SetInteger("R", numero);
        q.Open();
        return {q.get<std::optional<std::string>>("ANULADA"),
                q.get<std::optional<std::string>>("MOTIVO_ANULACION"),
                q.get<std::optional<double>>("FECHA_ANULACION")};
    }
    // The reservations among `numeros` that the job has cancelled.
    std::set<int> Anuladas(const std::vector<int>& numeros) const {
        std::set<int> out;
        for (int n : numeros) {
            if (Leer(n).motivo == kMotivoDefecto) out.insert(n);
        }
        return out;
    }

    test::TempDir dir_;
    fs::path database_;
    test::RecordingLogger log_;
    ServiceSettings ini_;
    ServiciosHotel servicios_;
    AnularReservasNoPagadasJob job_;
};

// --- Which reservations are listed -----------------------------------------------------

class UnpaidListingTest : public UnpaidTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnpaidListingTest, CancelsOnlyLiveUnpaidWebReservationsOlderThanTenMinutes) {
    const bool sin_intento_pago = GetParam();
    const TDateTime ahora = Momento(2026, 4, 20, 12, 0);
    SetNow(ahora);
    SetIni("FechaAnularReservas", "01/04/2026");
    SetIni("AnularReservasSinIntentoPago", sin_intento_pago ? "1" : "0");
    Insert({
        {.numero = 101},                                       // cancelled
        {.numero = 102, .minutos = 9},                         // too recent
        {.numero = 103, .deposito = 30.0},                     // paid a deposit
        {.numero = 104, .procedencia = kTelefono},             // not the web
        {.numero = 105, .anulada = "S"},                       // cancelled before
        {.numero = 106, .anulada = std::nullopt},              // null: live
        {.numero = 107, .observaciones = "Pago iniciado"},
        {.numero = 108, .observaciones = ""},
    });

    job_.OnTimer();

    std::set<int> esperadas = {101, 106, 108};
    if (!sin_intento_pago) esperadas.insert(107);
    EXPECT_EQ(Anuladas({101, 102, 103, 104, 105, 106, 107, 108}), esperadas);
    EXPECT_EQ(Leer(105).motivo, std::nullopt);  // the earlier cancellation is untouched
    // The sample's own web reservation holds a deposit; the cancelled one keeps its reason.
    EXPECT_EQ(Leer(1).anulada, "N");
    EXPECT_EQ(Leer(2).motivo, "Cambio de planes");
}

INSTANTIATE_TEST_SUITE_P(SinIntentoPago, UnpaidListingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Si" : "No"; });

// The ten minutes run on the database server's clock, which wrote FECHARESERVA: the
// service's own clock, ahead of it or behind it, changes nothing.
TEST_F(UnpaidTest, TenMinutesAreMeasuredOnTheDatabaseServersClock) {
    SetIni("FechaAnularReservas", "01/01/2020");
    const TDateTime real = Now();
    struct Caso {
        const char* nombre;
        TDateTime ahora;  // the service's clock
    };
    const Caso casos[] = {
        {"service two hours ahead", real + EncodeTime(2, 0, 0)},
        {"service 15 minutes ahead", real + EncodeTime(0, 15, 0)},
        {"service two hours behind", real - EncodeTime(2, 0, 0)},
        {"both clocks agree", real},
    };
    int numero = 700;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        SetNow(c.ahora);
        // Booked just now, nine minutes and eleven minutes ago on the server's clock: only
        // the last has waited its ten minutes.
        const std::vector<int> numeros = {numero + 1, numero + 2, numero + 3};
        Insert({{.numero = numeros[0], .minutos = 0},
                {.numero = numeros[1], .minutos = 9},
                {.numero = numeros[2], .minutos = 11}});

        job_.ComprobarReservasNoPagadas();

        EXPECT_EQ(Anuladas(numeros), std::set<int>{numeros[2]});
        numero += 10;
    }
}

// --- Across a change of the clocks ------------------------------------------------------

// FECHARESERVA and the server's now are local readings of its clock: the ten minutes are
// the time gone by between them. Where the repeated hour of autumn leaves a reading
// ambiguous, the reservation waits (late harms nobody; early takes a paying guest's rooms).
TEST(UnpaidPlazoTest, TenMinutesAreTimeGoneByAcrossAChangeOfTheClocks) {
    test::ZonaHoraria zona(test::kReglasMadrid);
    const auto marzo = [](int h, int m, int s = 0) {
        return EncodeDate(2031, 3, 30) + EncodeTime(h, m, s);
    };
    const auto octubre = [](int h, int m, int s = 0) {
        return EncodeDate(2031, 10, 26) + EncodeTime(h, m, s);
    };
    struct Caso {
        TDateTime reserva, ahora;
        bool vencido;
    };
    const Caso casos[] = {
        // Spring: 02:00 becomes 03:00. Booked 2.7 to 6.2 minutes before the run: kept.
        {marzo(1, 55), marzo(3, 1, 12), false},
        {marzo(1, 58, 32), marzo(3, 1, 12), false},
        {marzo(1, 51), marzo(3, 1), false},  // ten minutes are not more than ten
        {marzo(1, 50), marzo(3, 1), true},
        {marzo(1, 0), marzo(3, 0), true},
        {marzo(3, 0), marzo(3, 11), true},
        // Autumn: 03:00 becomes 02:00 again.
        {octubre(1, 55), octubre(2, 6), true},    // now at its earliest: 11 minutes
        {octubre(1, 55), octubre(2, 5), false},   // maybe 70 minutes, maybe 10: waits
        {octubre(2, 55), octubre(2, 5), false},   // maybe 10 minutes, maybe none
        {octubre(2, 5), octubre(2, 55), false},   // maybe 50 minutes, maybe none: waits
        {octubre(2, 55), octubre(3, 5), false},   // maybe 70 minutes, maybe 10
        {octubre(2, 55), octubre(3, 6), true},
        {octubre(1, 55), octubre(3, 0), true},    // two hours and five minutes
        // An ordinary day, in whole minutes as the server counts them.
        {octubre(12, 0, 59), octubre(12, 11), true},
        {octubre(12, 0, 1), octubre(12, 10, 59), false},
        {octubre(12, 0), octubre(11, 0), false},  // the server's clock set back
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(FormatDateTime("dd/mm hh:nn:ss", c.reserva) + " -> " +
                     FormatDateTime("dd/mm hh:nn:ss", c.ahora));
        EXPECT_EQ(PlazoDePagoVencido(c.reserva, c.ahora), c.vencido);
    }
}

// The job's own listing, on the database's clock: a zone whose clocks went forward five
// minutes ago, the engine's CURRENT_TIMESTAMP already in summer time.
TEST_F(UnpaidTest, AReservationBookedJustBeforeTheClocksWentForwardWaitsItsTenMinutes) {
    SetIni("FechaAnularReservas", "01/01/2020");
    test::ZonaHoraria zona(test::ZonaQueAdelanto(std::chrono::minutes(5)));
    const auto hace = [](int minutos) {
        return FromTimePoint(std::chrono::system_clock::now() - std::chrono::minutes(minutos));
    };
    {
        // The engine reads its clock in the zone set here.
        db::Attachment bd = Attach();
        db::Query q(bd.ReadTransaction());
        q.Add("SELECT CURRENT_TIMESTAMP AS AHORA FROM RDB$DATABASE");
        q.Open();
        ASSERT_NEAR(q.get<double>("AHORA"), hace(0), 1.0 / (24 * 60));
    }
    Insert({
        {.numero = 901, .fecha_reserva = hace(8)},  // before the change: 68 minutes by the walls
        {.numero = 902, .minutos = 4},              // after it
        {.numero = 903, .fecha_reserva = hace(12)},
    });

    job_.ComprobarReservasNoPagadas();

    EXPECT_EQ(Anuladas({901, 902, 903}), std::set<int>{903});
}

// --- FechaAnularReservas ---------------------------------------------------------------

TEST_F(UnpaidTest, OnlyReservationsBookedAfterTheDayOfFechaAnularReservasAreCancelled) {
    SetNow(Momento(2024, 5, 3, 10, 0));
    const std::vector<int> todas = {301, 302, 303};
    Insert({
        {.numero = 301, .fecha_reserva = Momento(2024, 5, 1, 23, 50)},
        {.numero = 302, .fecha_reserva = Momento(2024, 5, 2, 0, 5)},
        {.numero = 303, .fecha_reserva = Momento(2024, 5, 3, 9, 0)},  // today
    });
    struct Caso {
        std::optional<std::string> fecha;
        std::set<int> anuladas;
    };
    const Caso casos[] = {
        {"02/05/2024", {303}},    {"01/05/2024", {302, 303}},
        {"1/5/2024", {302, 303}}, {std::nullopt, {}},  // default: now, so only later days, none yet
        {"2024-05-01", {}},                            // not the regional format: now as well
    };
    for (const Caso& c : casos) {
        db::Attachment bd = Attach();
        db::Transaction tx(bd);
        db::Query reset(tx);
        reset.Add("UPDATE RESERVA_VESTORA SET ANULADA = 'N', MOTIVO_ANULACION = NULL");
        reset.Add("WHERE RESERVA_ >= 301 AND RESERVA_ <= 303");
        reset.Execute();
        tx.Commit();
        if (c.fecha) {
            SetIni("FechaAnularReservas", *c.fecha);
        } else {
            ini_.IniServicio().WriteString("Reservas", "FechaAnularReservas", "");
        }

        job_.ComprobarReservasNoPagadas();

        EXPECT_EQ(Anuladas(todas), c.anuladas) << c.fecha.value_or("(none)");
    }
}

// --- What is written and logged --------------------------------------------------------

TEST_F(UnpaidTest, WritesTheReasonAndTheDayAndLogsEveryCancellation) {
    const TDateTime ahora = Momento(2026, 4, 20, 12, 0);
    SetNow(ahora);
    SetIni("FechaAnularReservas", "01/04/2026");
    Insert({{.numero = 401, .minutos = 30}, {.numero = 402, .minutos = 20}});

    job_.OnTimer();

    EXPECT_EQ(log_.service(), (std::vector<Line>{
                                  {0, kComprobando},
                                  {0, "Anulada la reserva 401 correctamente: " + kMotivoDefecto},
                                  {0, "Anulada la reserva 402 correctamente: " + kMotivoDefecto},
                              }));
    const Estado e = Leer(401);
    EXPECT_EQ(e.anulada, "S");
    EXPECT_EQ(e.motivo, kMotivoDefecto);
    EXPECT_EQ(e.fecha_anulacion, EncodeDate(2026, 4, 20));

    const std::string motivo = "Pago no recibido: anulación automática";
    SetIni("MotivoAnulacion", motivo);
    Insert({{.numero = 403, .minutos = 15}});
    job_.OnTimer();
    EXPECT_EQ(Leer(403).motivo, motivo);
    EXPECT_EQ(log_.service().back(), (Line{0, "Anulada la reserva 403 correctamente: " + motivo}));
}

TEST_F(UnpaidTest, RunWithNothingToCancelLogsOnlyTheCheck) {
    SetNow(Momento(2026, 4, 20, 12, 0));
    job_.OnTimer();
    EXPECT_EQ(log_.service(), (std::vector<Line>{{0, kComprobando}}));
}

// --- Failures ---------------------------------------------------------------------------

TEST_F(UnpaidTest, FailureOnOneReservationDoesNotStopTheNext) {
    const TDateTime ahora = Momento(2026, 4, 20, 12, 0);
    SetNow(ahora);
    SetIni("FechaAnularReservas", "01/04/2026");
    Insert({{.numero = 501, .minutos = 30},
            {.numero = 502, .minutos = 30},
            {.numero = 503, .minutos = 30}});

    // Another transaction holds an uncommitted change of 502: the job's update of it
    // conflicts at once (no wait).
    db::Attachment otra = Attach();
    auto bloqueo = std::make_optional<db::Transaction>(otra);
    {
        db::Query q(*bloqueo);
        q.Add("UPDATE RESERVA_VESTORA SET TELEFONO = '600999999' WHERE RESERVA_ = 502");
        q.Execute();
    }

    job_.ComprobarReservasNoPagadas();

    EXPECT_EQ(Anuladas({501, 502, 503}), (std::set<int>{501, 503}));
    const auto lineas = log_.service();
    ASSERT_EQ(lineas.size(), 3u);
    EXPECT_EQ(lineas[0], (Line{0, "Anulada la reserva 501 correctamente: " + kMotivoDefecto}));
    EXPECT_EQ(lineas[1].nivel, 2);
    EXPECT_TRUE(lineas[1].texto.starts_with("Error al anular la reserva 502: ")) << lineas[1].texto;
    EXPECT_GT(lineas[1].texto.size(), std::string("Error al anular la reserva 502: ").size());
    EXPECT_EQ(lineas[2], (Line{0, "Anulada la reserva 503 correctamente: " + kMotivoDefecto}));

    // Once the other transaction ends, the next run cancels it.
    bloqueo->Rollback();
    job_.ComprobarReservasNoPagadas();
    EXPECT_EQ(Leer(502).anulada, "S");
}

TEST_F(UnpaidTest, ReservationPaidOrCancelledSinceTheListingIsLeftAlone) {
    SetNow(Momento(2026, 4, 20, 12, 0));
    db::Attachment bd = Attach();
    job_.AnularReservaNoPagada(bd, 1);  // the sample's: deposit 50
    job_.AnularReservaNoPagada(bd, 2);  // the sample's: cancelled on 5 April 2026

    EXPECT_EQ(Leer(1).anulada, "N");
    const Estado e = Leer(2);
    EXPECT_EQ(e.motivo, "Cambio de planes");
    EXPECT_EQ(e.fecha_anulacion, EncodeDate(2026, 4, 5));
    EXPECT_TRUE(log_.service().empty());
}

TEST(UnpaidNoDatabaseTest, ListingFailureEndsTheRunWithOneErrorLine) {
    test::TempDir dir;
    test::RecordingLogger log;
    ServiceSettings ini(dir.path());
    ServiciosHotel servicios(log, ini, std::nullopt);
    AnularReservasNoPagadasJob job(servicios);

    job.OnTimer();

    EXPECT_EQ(log.service(),
              (std::vector<Line>{
                  {0, kComprobando},
                  {2,
                   "Ha ocurrido un problema anulando las reservas no pagadas: No hay base de "
                   "datos de hotel seleccionada"},
              }));
}

// --- The booking lock -------------------------------------------------------------------

TEST_F(UnpaidTest, CancellationWaitsForTheBookingLock) {
    const TDateTime ahora = Momento(2026, 4, 20, 12, 0);
    SetNow(ahora);
    SetIni("FechaAnularReservas", "01/04/2026");
    Insert({{.numero = 601, .minutos = 30}});

    std::unique_lock cerrojo(servicios_.CerrojoReservas());
    std::thread tarea([this] { job_.ComprobarReservasNoPagadas(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Leer(601).anulada, "N");  // a booking call holds the lock
    cerrojo.unlock();
    tarea.join();
    EXPECT_EQ(Leer(601).anulada, "S");
}

}  // namespace
}  // namespace vivi::channel
