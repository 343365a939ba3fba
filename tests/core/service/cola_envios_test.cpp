#include "core/service/cola_envios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/disco_lleno.h"
#include "support/fichero_inmutable.h"
#include "support/recording_logger.h"
#include "support/reloj_falso.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claves = std::vector<std::string>;
using Line = test::RecordingLogger::Line;

// A channel manager in the small: records the keys it is sent; while held, a push waits
// (until let go, or until the queue stops, as a push on the network is cut short); while
// down, a push cannot reach it.
class PushFalso {
  public:
    ColaEnvios::Enviar Para(const ColaEnvios& cola) {
        return [this, &cola](const std::string& clave, bool retener) {
            std::unique_lock lock(mu_);
            empezadas_.push_back(clave);
            retenidas_.push_back(retener);
            cambio_.notify_all();
            cambio_.wait(lock, [&] { return !retenido_ || cola.Deteniendo(); });
            ResultadoEnvio r;
            if (const auto f = fallos_.find(clave); f != fallos_.end()) {
                r = f->second;
            } else if (caido_) {
                r.reintentar = true;
                r.motivo = "Failed to connect";
            } else if (!cola.Deteniendo()) {
                hechas_.push_back(clave);
                r.contestado = true;
            }
            if (traza_ != nullptr) Trazar(clave, retener, r);
            return r;
        };
    }
    // Every try then writes a line of its own trace, held back when the queue says so.
    void Trazar(Logger& log) { traza_ = &log; }
    void Caer(bool caido) {
        std::lock_guard lock(mu_);
        caido_ = caido;
    }
    // Every later push of clave ends so, whatever the others do; none: as they do.
    void Fallar(const std::string& clave, std::optional<ResultadoEnvio> r) {
        std::lock_guard lock(mu_);
        if (r) {
            fallos_[clave] = *r;
        } else {
            fallos_.erase(clave);
        }
    }
    void Retener() {
        std::lock_guard lock(mu_);
        retenido_ = true;
    }
    void Soltar() {
        {
            std::lock_guard lock(mu_);
            retenido_ = false;
        }
        cambio_.notify_all();
    }
    // Wakes a held push so it sees the stop.
    void Avisar() {
        { std::lock_guard lock(mu_); }
        cambio_.notify_all();
    }
    void EsperarEmpezadas(size_t n) {
        std::unique_lock lock(mu_);
        cambio_.wait(lock, [&] { return empezadas_.size() >= n; });
    }
    Claves Empezadas() const {
        std::lock_guard lock(mu_);
        return empezadas_;
    }
    Claves Hechas() const {
        std::lock_guard lock(mu_);
        return hechas_;
    }
    // Whether each try was told to hold its trace back, in order.
    std::vector<bool> Retenidas() const {
        std::lock_guard lock(mu_);
        return retenidas_;
    }

  private:
    void Trazar(const std::string& clave, bool retener, ResultadoEnvio& r) {
        const auto escribir = [log = traza_, linea = "* intento de " + clave] {
            log->EscribirLog(kInfo, linea);
            log->EscribirLogChannel(kInfo, linea);
        };
        if (retener) {
            r.traza = escribir;
        } else {
            escribir();
        }
    }

    mutable std::mutex mu_;
    std::condition_variable cambio_;
    bool retenido_ = false;
    bool caido_ = false;
    std::map<std::string, ResultadoEnvio> fallos_;
    Claves empezadas_, hechas_;
    std::vector<bool> retenidas_;
    Logger* traza_ = nullptr;
};

class ColaEnviosTest : public testing::Test {
  protected:
    // The service's queue as a run of the service makes it, on the same journal each time,
    // with the service's own waits on the test's clock.
    std::unique_ptr<ColaEnvios> Arrancar() {
        return std::make_unique<ColaEnvios>(log_, ruta_, ColaEnvios::Esperas{}, reloj_.Reloj());
    }
    // Moves the clock on and waits until the queue has done what came due.
    void Avanzar(ColaEnvios& cola, std::chrono::milliseconds d) {
        reloj_.Avanzar(d);
        cola.Despertar();
        cola.EsperarVacia();
    }
    void Detener(ColaEnvios& cola) {
        std::thread aviso([&] {
            while (!cola.Deteniendo()) std::this_thread::sleep_for(1ms);
            push_.Avisar();
        });
        cola.Detener();
        aviso.join();
    }

    test::TempDir dir_;
    fs::path ruta_ = dir_.path() / "EnviosPendientes.txt";
    test::RecordingLogger log_;
    PushFalso push_;
    test::RelojFalso reloj_;
};

// The channel manager holds the first push while 16 threads queue 1,100 more: none is
// dropped, each runs once, each thread's in order.
TEST_F(ColaEnviosTest, ManyPushesQueuedBehindAHeldOneAllRunOnceEachInOrder) {
    constexpr int kHilos = 16, kPorHilo = 69;  // 1,104
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Retener();
    cola->Encolar("primera", enviar);
    push_.EsperarEmpezadas(1);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&, h] {
            for (int i = 0; i < kPorHilo; ++i) {
                cola->Encolar(std::to_string(h) + "-" + std::to_string(i), enviar);
            }
        });
    }
    for (auto& h : hilos) h.join();
    push_.Soltar();
    cola->EsperarVacia();

    const Claves hechas = push_.Hechas();
    ASSERT_EQ(hechas.size(), 1u + kHilos * kPorHilo);
    EXPECT_EQ(hechas[0], "primera");
    std::vector<int> ultimo(kHilos, -1);
    for (size_t k = 1; k < hechas.size(); ++k) {
        const size_t guion = hechas[k].find('-');
        const int h = std::stoi(hechas[k].substr(0, guion));
        const int i = std::stoi(hechas[k].substr(guion + 1));
        EXPECT_EQ(i, ultimo[h] + 1) << hechas[k];
        ultimo[h] = i;
    }
    EXPECT_TRUE(log_.service().empty());
    EXPECT_EQ(fs::file_size(ruta_), 0u);  // emptied with the last push
}

// A stop cuts the running push short and runs nothing more; the next start runs that one
// again, then the queued one and the one the full queue left in the journal, in order.
TEST_F(ColaEnviosTest, AStopKeepsEveryPushThatHasNotRunForTheNextStart) {
    {
        auto cola = Arrancar();
        const auto enviar = push_.Para(*cola);
        push_.Retener();
        cola->Encolar("a", enviar);
        push_.EsperarEmpezadas(1);
        cola->Encolar("b", enviar);
        cola->Encolar("c", enviar);
        // On the disk before Encolar returned, as a kill of the process would find it.
        EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n+2 b\n+3 c\n");
        Detener(*cola);
        cola->Encolar("d", enviar);  // a save that answers during the stop
    }
    EXPECT_EQ(push_.Empezadas(), Claves{"a"});
    EXPECT_TRUE(push_.Hechas().empty());
    ASSERT_EQ(log_.service().size(), 1u);
    EXPECT_EQ(log_.service()[0],
              (Line{kInfo,
                    "El servicio se detiene con 3 envíos al channel manager pendientes; "
                    "se harán al arrancar de nuevo."}));

    push_.Soltar();
    auto cola = Arrancar();
    cola->Reanudar(push_.Para(*cola));
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"a", "b", "c", "d"}));
    EXPECT_EQ(log_.service().back(),
              (Line{kInfo, "Envíos al channel manager pendientes de antes del arranque: 4"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");
}

// A key already waiting is not queued again: its push reads the rows when it starts. Once
// it has started, a new save may write after it has read, so the key queues once more.
TEST_F(ColaEnviosTest, AKeyWaitingToStartIsQueuedOnceAndAgainOnceItRuns) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Retener();
    cola->Encolar("a", enviar);
    push_.EsperarEmpezadas(1);
    for (const char* clave : {"a", "b", "a", "b", "c", "a"}) cola->Encolar(clave, enviar);
    push_.Soltar();
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"a", "a", "b", "c"}));
}

// A save whose push cannot be journalled is refused (a restart would lose its push): the
// push is neither kept nor run, and the fault is logged, and said on the console, once.
TEST_F(ColaEnviosTest, APushThatCannotBeJournalledIsRefusedAndTheFaultSaidOnce) {
    ruta_ = dir_.path() / "no-existe" / "EnviosPendientes.txt";
    testing::internal::CaptureStderr();
    auto cola = Arrancar();
    EXPECT_THROW(cola->Encolar("a", push_.Para(*cola)), EnvioNoAnotado);
    EXPECT_THROW(cola->Encolar("b", push_.Para(*cola)), EnvioNoAnotado);
    cola->EsperarVacia();
    const std::string consola = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(push_.Empezadas().empty());
    const auto log = log_.service();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].nivel, kError);
    EXPECT_EQ(
        log[0].texto.rfind("Error en el fichero de envíos al channel manager pendientes: ", 0), 0u)
        << log[0];
    EXPECT_EQ(consola, log[0].texto + "\n");
}

// The count of times text appears in where.
long Veces(const std::string& where, const std::string& text) {
    long n = 0;
    for (size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + 1)) ++n;
    return n;
}

// The data folder on a file system of its own that fills while the channel manager does not
// answer: every save that was not refused has its push after a clean stop, the space freed
// and a new start, and the console says once that the journal cannot be written and once
// what the stop leaves.
TEST_F(ColaEnviosTest, OnAFullDiskEveryPushAcceptedIsThereAfterARestart) {
    test::DiscoLleno disco;
    if (!disco.Montado()) GTEST_SKIP() << "no right to mount a file system here";
    ruta_ = disco.path() / "EnviosPendientes.txt";
    push_.Caer(true);
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    Claves aceptadas;
    long rechazadas = 0;
    const auto guardar = [&](const std::string& clave) {
        try {
            cola->Encolar(clave, enviar);
            aceptadas.push_back(clave);
        } catch (const EnvioNoAnotado& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                << e.what();
            ++rechazadas;
        }
    };
    for (int i = 0; i < 3; ++i) guardar("antes " + std::to_string(i));
    disco.Llenar();
    testing::internal::CaptureStderr();
    // The journal's last block takes lines until it is full; none after.
    for (int i = 0; i < 1000; ++i) guardar("lleno " + std::to_string(i));
    cola->EsperarVacia();
    Detener(*cola);
    const std::string consola = testing::internal::GetCapturedStderr();
    cola.reset();
    EXPECT_GT(rechazadas, 0);
    EXPECT_EQ(Veces(consola, "Error en el fichero de envíos al channel manager pendientes: "), 1)
        << consola;
    EXPECT_EQ(Veces(consola, "El servicio se detiene con "), 1) << consola;

    disco.Liberar();
    push_.Caer(false);
    auto despues = Arrancar();
    despues->Reanudar(push_.Para(*despues));
    despues->EsperarVacia();
    Claves hechas = push_.Hechas();
    std::sort(hechas.begin(), hechas.end());
    std::sort(aceptadas.begin(), aceptadas.end());
    EXPECT_EQ(hechas, aceptadas);
    EXPECT_EQ(test::LeerFichero(ruta_), "");
}

const std::string kCaida =
    "No se puede contactar con el channel manager: Failed to connect. Los envíos pendientes "
    "se reintentarán hasta que responda.";
const std::string kVuelta = "El channel manager vuelve a responder. Envíos pendientes: ";

// A push that cannot reach the channel manager stays in the journal and is tried again 30 s
// later, then each time twice as late, up to 10 minutes. The log says once that the
// channel manager is out of reach and once that it answers again.
TEST_F(ColaEnviosTest, APushThatCannotReachTheChannelManagerIsTriedAgainEachTimeTwiceAsLate) {
    auto cola = Arrancar();
    push_.Caer(true);
    cola->Encolar("a", push_.Para(*cola));
    cola->EsperarVacia();
    ASSERT_EQ(push_.Empezadas().size(), 1u);
    const std::vector<std::chrono::seconds> esperas = {30s, 60s, 120s, 240s, 480s, 600s, 600s};
    for (size_t i = 0; i < esperas.size(); ++i) {
        Avanzar(*cola, esperas[i] - 1s);
        EXPECT_EQ(push_.Empezadas().size(), i + 1) << "tried again before " << esperas[i].count();
        Avanzar(*cola, 1s);
        EXPECT_EQ(push_.Empezadas().size(), i + 2)
            << "not tried again after " << esperas[i].count();
    }
    EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n");
    push_.Caer(false);
    Avanzar(*cola, 600s);
    EXPECT_EQ(push_.Hechas(), Claves{"a"});
    EXPECT_EQ(test::LeerFichero(ruta_), "");
    EXPECT_EQ(log_.service(), (std::vector<Line>{{kError, kCaida}, {kInfo, kVuelta + "0"}}));
    EXPECT_EQ(log_.channel(), log_.service());
}

// While the channel manager is out of reach, a new save's push is tried at once, and so is
// the push of a reservation saved again while it waits (no second push of it is queued).
// The pushes that wait are tried one at a time, one per step of the outage (30 s, then
// twice as long), the one tried longest ago first; once one gets through, the others run.
TEST_F(ColaEnviosTest, DuringAnOutageNewSavesAreTriedAtOnceAndTheWaitingOnesOneAtATime) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Caer(true);
    for (const char* clave : {"a", "b", "c"}) {
        cola->Encolar(clave, enviar);
        cola->EsperarVacia();
    }
    EXPECT_EQ(push_.Empezadas(), (Claves{"a", "b", "c"}));
    Avanzar(*cola, 10s);
    cola->Encolar("b", enviar);
    cola->EsperarVacia();
    EXPECT_EQ(push_.Empezadas(), (Claves{"a", "b", "c", "b"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n+2 b\n+3 c\n");

    Avanzar(*cola, 20s);  // the outage's first step
    EXPECT_EQ(push_.Empezadas(), (Claves{"a", "b", "c", "b", "a"}));
    Avanzar(*cola, 59s);
    EXPECT_EQ(push_.Empezadas().size(), 5u);
    push_.Caer(false);
    Avanzar(*cola, 1s);  // the second step tries c, which then gets through
    EXPECT_EQ(push_.Hechas(), (Claves{"c", "a", "b"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");
    EXPECT_EQ(log_.service(), (std::vector<Line>{{kError, kCaida}, {kInfo, kVuelta + "2"}}));
}

// A long outage leaves the waiting pushes minutes apart; once a save's push gets through,
// they all run at once rather than each wait out its own delay.
TEST_F(ColaEnviosTest, WhenTheChannelManagerAnswersAgainTheWaitingPushesRunAtOnce) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Caer(true);
    for (const char* clave : {"a", "b"}) {
        cola->Encolar(clave, enviar);
        cola->EsperarVacia();
    }
    for (const auto paso : {30s, 60s, 120s, 240s}) Avanzar(*cola, paso);
    EXPECT_EQ(push_.Empezadas().size(), 6u);
    push_.Caer(false);
    cola->Encolar("c", enviar);
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"c", "a", "b"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");
}

// Pushes that a start finds in the journal while the channel manager is down: one try
// tells it is out of reach, and the others wait for the outage's steps rather than each
// fail in turn; all run once it answers.
TEST_F(ColaEnviosTest, PushesPendingAtAStartWhileTheChannelManagerIsDownAreTriedOneAtATime) {
    std::ofstream(ruta_) << "+1 a\n+2 b\n+3 c\n+4 d\n";
    auto cola = Arrancar();
    push_.Caer(true);
    cola->Reanudar(push_.Para(*cola));
    cola->EsperarVacia();
    EXPECT_EQ(push_.Empezadas(), Claves{"a"});
    Avanzar(*cola, 30s);
    EXPECT_EQ(push_.Empezadas(), (Claves{"a", "b"}));
    push_.Caer(false);
    Avanzar(*cola, 60s);
    EXPECT_EQ(push_.Hechas(), (Claves{"c", "a", "b", "d"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");
}

// A reservation saved again while its push runs, and that push then fails: the later push,
// which reads the rows when it runs, stands for both, so the reservation is never queued
// twice and its pushes keep their order.
TEST_F(ColaEnviosTest, AFailedPushGivesWayToTheOneQueuedForItsReservationWhileItRan) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Caer(true);
    push_.Retener();
    cola->Encolar("a", enviar);
    push_.EsperarEmpezadas(1);
    cola->Encolar("a", enviar);
    push_.Soltar();
    cola->EsperarVacia();
    EXPECT_EQ(push_.Empezadas(), (Claves{"a", "a"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n+2 a\n-1\n");
    push_.Caer(false);
    Avanzar(*cola, 30s);
    EXPECT_EQ(push_.Hechas(), Claves{"a"});
    EXPECT_EQ(push_.Empezadas().size(), 3u);
}

// A save journals its push just before its commit and lets it go after: the line is on the
// disk at once; the push does not run while held, though others do; a second save of the
// reservation joins it, and it runs once, when the last save lets go.
TEST_F(ColaEnviosTest, AJournalledPushWaitsForItsSavesToLetGoAndThenRunsOnce) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    {
        ColaEnvios::Retenido primera = cola->Anotar("a", enviar);
        EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n");
        cola->Encolar("b", enviar);
        cola->EsperarVacia();
        EXPECT_EQ(push_.Hechas(), Claves{"b"});
        ColaEnvios::Retenido segunda = cola->Anotar("a", enviar);
        primera.Soltar();
        cola->EsperarVacia();
        EXPECT_EQ(push_.Hechas(), Claves{"b"});
        EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n+2 b\n-2\n");
    }
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"b", "a"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");
}

// A start that cannot rewrite the journal (a read-only file, a full disk) still runs the
// pushes the file holds, and refuses the saves meanwhile, leaving the file as it was. Once
// the file can be written again it is written with what is pending, without a restart: by
// the queue's own next look, or by the next save at once. Each spell without the journal
// is logged once.
TEST_F(ColaEnviosTest, AJournalThatCannotBeWrittenStillGivesItsPushesAndIsWrittenOnceItCan) {
    std::ofstream(ruta_) << "+1 a\n+2 b\n-1\n+3 c\n";
    auto inmutable = std::make_unique<test::FicheroInmutable>(ruta_);
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    cola->Reanudar(enviar);
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"b", "c"}));
    EXPECT_THROW(cola->Anotar("d", enviar), EnvioNoAnotado);
    EXPECT_EQ(test::LeerFichero(ruta_), "+1 a\n+2 b\n-1\n+3 c\n");

    inmutable->Quitar();
    Avanzar(*cola, 30s);
    EXPECT_EQ(test::LeerFichero(ruta_), "");
    ColaEnvios::Retenido d = cola->Anotar("d", enviar);
    EXPECT_NE(test::LeerFichero(ruta_).find(" d\n"), std::string::npos);

    inmutable = std::make_unique<test::FicheroInmutable>(ruta_);
    d.Soltar();
    cola->EsperarVacia();
    EXPECT_THROW(cola->Anotar("e", enviar), EnvioNoAnotado);
    inmutable.reset();
    ColaEnvios::Retenido f = cola->Anotar("f", enviar);
    const std::string con_f = test::LeerFichero(ruta_);
    EXPECT_TRUE(con_f.starts_with("+") && con_f.ends_with(" f\n") &&
                std::count(con_f.begin(), con_f.end(), '\n') == 1)
        << con_f;
    f.Soltar();
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"b", "c", "d", "f"}));
    EXPECT_EQ(test::LeerFichero(ruta_), "");

    std::vector<uint8_t> niveles;
    for (const Line& l : log_.service()) {
        if (l.texto.starts_with("Envíos al channel manager pendientes de antes")) continue;
        niveles.push_back(l.nivel);
        const bool fallo =
            l.texto.starts_with("Error en el fichero de envíos al channel manager pendientes: ");
        const Line vuelve{kInfo,
                          "El fichero de envíos al channel manager pendientes vuelve a escribirse"};
        EXPECT_TRUE(fallo || l == vuelve) << l;
    }
    EXPECT_EQ(niveles, (std::vector<uint8_t>{kError, kInfo, kError, kInfo}));
}

// One push that keeps failing while a save's push gets through every 0.25 s, for 31 s.
struct FalloSolo {
    const char* nombre;
    ResultadoEnvio fallo;
    std::vector<Line> log;  // what the log holds then
};

void PrintTo(const FalloSolo& c, std::ostream* os) { *os << c.nombre; }

class FallosSolos : public ColaEnviosTest, public testing::WithParamInterface<FalloSolo> {};

const std::string kSolo =
    "No se ha podido hacer el envío al channel manager (x): HTTP 500. Se reintentará más tarde.";

// It keeps its own wait, 30 s and then twice as long each time, which the others' successes
// do not cut short; the outage lines mark only an outage (no push got through), and the
// push failing alone is logged once, and again when its reason changes.
TEST_P(FallosSolos, APushThatFailsAloneKeepsItsOwnWaitAndIsLoggedOncePerReason) {
    const FalloSolo& c = GetParam();
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Fallar("x", c.fallo);
    cola->Encolar("x", enviar);
    cola->EsperarVacia();
    for (int i = 0; i < 124; ++i) {
        Avanzar(*cola, 250ms);
        cola->Encolar("y" + std::to_string(i), enviar);
        cola->EsperarVacia();
    }
    const auto intentos = [&] {
        const Claves e = push_.Empezadas();
        return std::count(e.begin(), e.end(), "x");
    };
    EXPECT_EQ(intentos(), 2);
    EXPECT_EQ(push_.Hechas().size(), 124u);
    EXPECT_EQ(log_.service(), c.log);
    EXPECT_EQ(log_.channel(), log_.service());
    EXPECT_EQ(test::LeerFichero(ruta_).substr(0, 5), "+1 x\n");

    ResultadoEnvio otro = c.fallo;
    otro.motivo = "Failed to connect";
    push_.Fallar("x", otro);
    Avanzar(*cola, 60s);
    EXPECT_EQ(intentos(), 3);
    Avanzar(*cola, 60s);
    EXPECT_EQ(intentos(), 3) << "its wait has grown to 120 s";
    const auto log = log_.service();
    ASSERT_EQ(log.size(), c.log.size() + 1);
    EXPECT_EQ(log.back(), (Line{kError,
                                "No se ha podido hacer el envío al channel manager (x): Failed to "
                                "connect. Se reintentará más tarde."}));

    push_.Fallar("x", std::nullopt);
    Avanzar(*cola, 60s);
    EXPECT_EQ(push_.Hechas().back(), "x");
    EXPECT_EQ(test::LeerFichero(ruta_), "");
    EXPECT_EQ(log_.service().size(), c.log.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FallosSolos,
    testing::Values(
        // Its first failure tells of an outage, which the next push's success ends.
        FalloSolo{"NoAnswerAtAll",
                  {.reintentar = true, .motivo = "HTTP 500"},
                  {{kError,
                    "No se puede contactar con el channel manager: HTTP 500. Los envíos "
                    "pendientes se reintentarán hasta que responda."},
                   {kInfo, kVuelta + "1"},
                   {kError, kSolo}}},
        // The database, not the channel manager; or the channel manager refused the push.
        FalloSolo{"DatabaseOutOfReach",
                  {.reintentar = true, .falla_sola = true, .motivo = "HTTP 500"},
                  {{kError, kSolo}}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A fault here during an outage neither ends it nor hides it: the push that met it waits
// and is logged, and the outage ends only when the channel manager answers.
TEST_F(ColaEnviosTest, AFaultHereNeitherStartsNorEndsAnOutage) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Fallar("bd", ResultadoEnvio{.reintentar = true, .falla_sola = true, .motivo = "I/O"});
    cola->Encolar("bd", enviar);
    cola->EsperarVacia();
    push_.Caer(true);
    cola->Encolar("a", enviar);
    cola->EsperarVacia();
    push_.Caer(false);
    Avanzar(*cola, 30s);  // the outage's probe: "bd", which meets the database again
    EXPECT_EQ(push_.Empezadas(), (Claves{"bd", "a", "bd"}));
    push_.Fallar("bd", std::nullopt);
    Avanzar(*cola, 60s);  // the next probe: "a" gets through, then "bd"
    EXPECT_EQ(push_.Hechas(), (Claves{"a", "bd"}));
    EXPECT_EQ(log_.service(),
              (std::vector<Line>{{kError,
                                  "No se ha podido hacer el envío al channel manager (bd): I/O. "
                                  "Se reintentará más tarde."},
                                 {kError, kCaida},
                                 {kInfo, kVuelta + "1"}}));
}

// A push that fails alone writes its trace at its first try, and again only when its
// reason changes or it gets through: a try that fails again as logged writes nothing, so a
// push refused for hours logs a few lines, not a set per try. A push that fails for an
// outage is not held (the outage is logged once for all).
TEST_F(ColaEnviosTest, ATryThatFailsAgainAsLoggedWritesNothingOfItsTrace) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Trazar(log_);
    const ResultadoEnvio rechazo{.reintentar = true,
                                 .falla_sola = true,
                                 .motivo = "update_avail respondió con el error -100: Invalid token"};
    push_.Fallar("x", rechazo);
    cola->Encolar("x", enviar);
    cola->EsperarVacia();
    Avanzar(*cola, 30s);
    Avanzar(*cola, 60s);
    ResultadoEnvio otro = rechazo;
    otro.motivo = "acquire_token respondió con el error 1: Credenciales no válidas";
    push_.Fallar("x", otro);
    Avanzar(*cola, 120s);
    Avanzar(*cola, 240s);
    push_.Fallar("x", std::nullopt);
    Avanzar(*cola, 480s);
    EXPECT_EQ(push_.Hechas(), Claves{"x"});
    EXPECT_EQ(push_.Retenidas(), (std::vector<bool>{false, true, true, true, true, true}));
    const Line intento{kInfo, "* intento de x"};
    const auto solo = [](const std::string& motivo) {
        return Line{kError, "No se ha podido hacer el envío al channel manager (x): " + motivo +
                                ". Se reintentará más tarde."};
    };
    EXPECT_EQ(log_.service(), (std::vector<Line>{intento, solo(rechazo.motivo), intento,
                                                 solo(otro.motivo), intento}));
    EXPECT_EQ(log_.channel(), log_.service());

    // An outage's tries are not held: their lines are the outage's.
    push_.Caer(true);
    cola->Encolar("y", enviar);
    cola->EsperarVacia();
    Avanzar(*cola, 30s);
    push_.Caer(false);
    Avanzar(*cola, 60s);
    EXPECT_EQ(push_.Hechas(), (Claves{"x", "y"}));
    const std::vector<bool> retenidas = push_.Retenidas();
    EXPECT_EQ(std::vector<bool>(retenidas.begin() + 6, retenidas.end()),
              (std::vector<bool>{false, false, false}));
}

// Pushes in parts, as the real ones walk their nights: a key "largo..." takes kPartes
// parts and is then refused (it waits alone, as a room type the channel manager does not
// know); any other key takes one part and gets through. Every part is recorded, in order.
// While the gate is shut, the first part of a try of a long push waits at it.
class PushPorPartes {
  public:
    static constexpr int kPartes = 300;

    ColaEnvios::Enviar Para(const ColaEnvios& cola) {
        return [this, &cola](const std::string& clave, bool) { return Parte(cola, clave, 1); };
    }
    void Cerrar(bool cerrada) {
        {
            std::lock_guard lock(mu_);
            cerrada_ = cerrada;
        }
        cambio_.notify_all();
    }
    void EsperarPartes(size_t n) {
        std::unique_lock lock(mu_);
        cambio_.wait(lock, [&] { return partes_.size() >= n; });
    }
    Claves Partes() const {
        std::lock_guard lock(mu_);
        return partes_;
    }

  private:
    ResultadoEnvio Parte(const ColaEnvios& cola, const std::string& clave, int n) {
        const bool largo = clave.starts_with("largo");
        {
            std::unique_lock lock(mu_);
            partes_.push_back(clave);
            cambio_.notify_all();
            if (largo && n == 1) {
                cambio_.wait(lock, [&] { return !cerrada_ || cola.Deteniendo(); });
            }
        }
        ResultadoEnvio r;
        r.contestado = true;
        if (!largo) return r;
        if (n < kPartes && !cola.Deteniendo()) {
            r.seguir = [this, &cola, clave, n] { return Parte(cola, clave, n + 1); };
            return r;
        }
        r.reintentar = true;
        r.falla_sola = true;
        r.motivo = "update_avail respondió con el error -1: tipo desconocido";
        return r;
    }

    mutable std::mutex mu_;
    std::condition_variable cambio_;
    bool cerrada_ = false;
    Claves partes_;
};

// Where, among all the parts run, the push of clave ran its last part; -1: never.
long UltimaParte(const Claves& partes, const std::string& clave) {
    const auto it = std::find(partes.rbegin(), partes.rend(), clave);
    return it == partes.rend() ? -1 : static_cast<long>(partes.rend() - it) - 1;
}

// Six long pushes that the channel manager refuses come due again together; while they
// run, four saves of another room type queue one-part pushes. Those start at once, beside
// the long ones (of which only four are tried again at a time), and each is done within a
// few parts, not after the 1,800 parts of the long ones.
TEST_F(ColaEnviosTest, NewPushesRunAtOnceBesideLongOnesAndTriesAgainThatHaveComeDue) {
    PushPorPartes push;
    auto cola = Arrancar();
    const auto enviar = push.Para(*cola);
    for (int i = 1; i <= 6; ++i) cola->Encolar("largo" + std::to_string(i), enviar);
    cola->EsperarVacia();
    const size_t primeras = push.Partes().size();
    ASSERT_EQ(primeras, 6u * PushPorPartes::kPartes);

    push.Cerrar(true);
    reloj_.Avanzar(30s);
    cola->Despertar();
    push.EsperarPartes(primeras + 1);  // a try again is under way, held at its first part
    for (int i = 1; i <= 4; ++i) cola->Encolar("nueva" + std::to_string(i), enviar);
    push.Cerrar(false);
    cola->EsperarVacia();

    const Claves partes = push.Partes();
    ASSERT_EQ(partes.size(), 12u * PushPorPartes::kPartes + 4);
    const Claves segundas(partes.begin() + static_cast<long>(primeras), partes.end());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_LT(UltimaParte(segundas, "nueva" + std::to_string(i)), 12)
            << "nueva" << i << " waited for the long pushes";
    }
    // Four tries again at a time: the fifth and sixth start once one of those is over.
    const auto primera_de = [&](const std::string& clave) {
        return std::find(segundas.begin(), segundas.end(), clave) - segundas.begin();
    };
    EXPECT_GT(primera_de("largo5"), 4 * (PushPorPartes::kPartes - 1));
    EXPECT_GT(primera_de("largo6"), 4 * (PushPorPartes::kPartes - 1));
    EXPECT_EQ(push.Partes().size(), partes.size());
}

// Long pushes take turns part by part: one saved later is done long before the first,
// which started alone, has walked its parts.
TEST_F(ColaEnviosTest, ALongPushTakesTurnsWithTheOnesQueuedAfterIt) {
    PushPorPartes push;
    auto cola = Arrancar();
    const auto enviar = push.Para(*cola);
    push.Cerrar(true);
    cola->Encolar("largo1", enviar);
    push.EsperarPartes(1);
    cola->Encolar("largo2", enviar);
    cola->Encolar("corta", enviar);
    push.Cerrar(false);
    cola->EsperarVacia();

    const Claves partes = push.Partes();
    EXPECT_LT(UltimaParte(partes, "corta"), 5);
    // Turn by turn: neither long push runs two parts in a row while the other has some
    // left.
    for (size_t i = 4; i + 2 < partes.size(); ++i) EXPECT_NE(partes[i], partes[i + 1]) << i;
}

// An outage ends while a push refused by the channel manager waits: that push keeps its
// own wait (the outage told nothing of it); the pushes that waited for the outage run at
// once.
TEST_F(ColaEnviosTest, TheEndOfAnOutageLeavesAPushThatFailsAloneOnItsOwnWait) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Fallar("x", ResultadoEnvio{.reintentar = true,
                                     .falla_sola = true,
                                     .motivo = "update_avail respondió con el error -1: no"});
    cola->Encolar("x", enviar);
    cola->EsperarVacia();
    push_.Caer(true);
    cola->Encolar("a", enviar);
    cola->EsperarVacia();
    Avanzar(*cola, 10s);
    push_.Caer(false);
    cola->Encolar("b", enviar);  // gets through: the outage is over
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), (Claves{"b", "a"}));
    EXPECT_EQ(push_.Empezadas(), (Claves{"x", "a", "b", "a"}));
    Avanzar(*cola, 19s);
    EXPECT_EQ(push_.Empezadas().size(), 4u);
    Avanzar(*cola, 1s);
    EXPECT_EQ(push_.Empezadas().back(), "x") << "tried again 30 s after it failed";
}

// Reasons that differ only in their figures (a time-out's milliseconds, a token) are the
// same reason: logged once, and the tries that meet it again write nothing.
TEST_F(ColaEnviosTest, AReasonIsLoggedOnceWhateverFiguresItCarries) {
    auto cola = Arrancar();
    const auto enviar = push_.Para(*cola);
    push_.Trazar(log_);
    const auto fallo = [](int ms) {
        return ResultadoEnvio{.reintentar = true,
                              .falla_sola = true,
                              .motivo = "Operation timed out after " + std::to_string(ms) +
                                        " milliseconds with 0 bytes received"};
    };
    push_.Fallar("x", fallo(30001));
    cola->Encolar("x", enviar);
    cola->EsperarVacia();
    const auto primero = log_.service();
    ASSERT_EQ(primero.size(), 2u);
    for (const auto [espera, ms] : {std::pair{30s, 30002}, {60s, 30117}, {120s, 29999}}) {
        push_.Fallar("x", fallo(ms));
        Avanzar(*cola, espera);
    }
    EXPECT_EQ(push_.Empezadas().size(), 4u);
    EXPECT_EQ(log_.service(), primero);
}

}  // namespace
}  // namespace vivi
