#include "core/service/cola_envios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/service/servicios_hotel.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claves = std::vector<std::string>;
using Line = test::RecordingLogger::Line;

// A channel manager in the small: records the keys it is sent; while held, a push waits
// (until let go, or until the queue stops, as a push on the network is cut short).
class PushFalso {
  public:
    ColaEnvios::Enviar Para(const ColaEnvios& cola) {
        return [this, &cola](const std::string& clave) {
            std::unique_lock lock(mu_);
            empezadas_.push_back(clave);
            cambio_.notify_all();
            cambio_.wait(lock, [&] { return !retenido_ || cola.Deteniendo(); });
            if (!cola.Deteniendo()) hechas_.push_back(clave);
        };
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

  private:
    mutable std::mutex mu_;
    std::condition_variable cambio_;
    bool retenido_ = false;
    Claves empezadas_, hechas_;
};

class ColaEnviosTest : public testing::Test {
  protected:
    // The service's queue as a run of the service makes it, on the same journal each time.
    std::unique_ptr<ColaEnvios> Arrancar(size_t capacidad = kMaxEnviosPendientes) {
        return std::make_unique<ColaEnvios>(log_, ruta_, capacidad);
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
};

// The channel manager holds the first push while 16 threads queue 1,100 more, beyond the
// 1,000 the memory queue takes: none is dropped, each runs once, each thread's in order.
TEST_F(ColaEnviosTest, PushesBeyondTheMemoryQueueWaitInTheJournalAndAllRun) {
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
        auto cola = Arrancar(1);
        const auto enviar = push_.Para(*cola);
        push_.Retener();
        cola->Encolar("a", enviar);
        push_.EsperarEmpezadas(1);
        cola->Encolar("b", enviar);
        cola->Encolar("c", enviar);  // beyond the memory queue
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
    auto cola = Arrancar(1);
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

// Without a journal the pushes still run, as before it; the fault is logged.
TEST_F(ColaEnviosTest, AJournalThatCannotBeWrittenIsLoggedAndThePushesStillRun) {
    ruta_ = dir_.path() / "no-existe" / "EnviosPendientes.txt";
    auto cola = Arrancar();
    cola->Encolar("a", push_.Para(*cola));
    cola->EsperarVacia();
    EXPECT_EQ(push_.Hechas(), Claves{"a"});
    const auto log = log_.service();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].nivel, kError);
    EXPECT_EQ(
        log[0].texto.rfind("Error en el fichero de envíos al channel manager pendientes: ", 0), 0u)
        << log[0];
}

}  // namespace
}  // namespace vivi
