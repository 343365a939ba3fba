// The lockout of a user name at a client address after failed logins.
#include "core/service/intentos_login.h"

#include "core/http/clave_direccion.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vivi {
namespace {

using namespace std::chrono_literals;

class IntentosLoginTest : public testing::Test {
  protected:
    void SetUp() override { clock::SetNowForTesting(ahora_); }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
    void Pasan(std::chrono::seconds s) { clock::SetNowForTesting(ahora_ += s); }
    // n attempts of the pair whose checks fail (those refused at once check nothing);
    // the window that the last one opened for the name.
    std::chrono::minutes Fallos(int n, const std::string& usuario = "RECEPCION",
                                const std::string& ip = "10.0.0.1") {
        return Fallos(intentos_, n, usuario, ip);
    }
    static std::chrono::minutes Fallos(IntentosLogin& intentos, int n, const std::string& usuario,
                                       const std::string& ip) {
        std::chrono::minutes ventana{0};
        for (int i = 0; i < n; ++i) ventana = intentos.Empezar(usuario, ip).Fallo().usuario;
        return ventana;
    }
    // How long an attempt of the pair would wait now (it is given up unchecked).
    std::chrono::seconds Bloqueo(const std::string& usuario = "RECEPCION",
                                 const std::string& ip = "10.0.0.1") {
        return Bloqueo(intentos_, usuario, ip);
    }
    static std::chrono::seconds Bloqueo(IntentosLogin& intentos, const std::string& usuario,
                                        const std::string& ip) {
        return intentos.Empezar(usuario, ip).Espera();
    }

    clock::TimePoint ahora_ = std::chrono::system_clock::from_time_t(1'800'000'000);
    IntentosLogin intentos_;
};

// "10.1.x.y": the i-th of many addresses.
std::string Direccion(std::size_t i) {
    return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}

TEST_F(IntentosLoginTest, FiveFailuresLockTheNameAtThatAddressOnly) {
    EXPECT_EQ(Fallos(4), 0min);
    EXPECT_EQ(Bloqueo(), 0s);
    EXPECT_EQ(Fallos(1), 1min);
    EXPECT_EQ(Bloqueo(), 60s);
    EXPECT_EQ(Bloqueo("RECEPCION", "10.0.0.2"), 0s);
    EXPECT_EQ(Bloqueo("ADMIN", "10.0.0.1"), 0s);
    Pasan(59s);
    EXPECT_EQ(Bloqueo(), 1s);
    Pasan(1s);
    EXPECT_EQ(Bloqueo(), 0s);
}

TEST_F(IntentosLoginTest, FailuresFurtherApartThanTheSpanDoNotAddUp) {
    Fallos(4);
    Pasan(10min);
    EXPECT_EQ(Fallos(4), 0min);
    EXPECT_EQ(Fallos(1), 1min);
}

// Each failure after a window locks again at once, for twice as long, up to 15 minutes.
TEST_F(IntentosLoginTest, TheWindowGrowsWithEveryFurtherLock) {
    EXPECT_EQ(Fallos(5), 1min);
    for (auto esperada : {2min, 4min, 8min, 15min, 15min}) {
        Pasan(std::chrono::duration_cast<std::chrono::seconds>(Bloqueo()));
        ASSERT_EQ(Bloqueo(), 0s);
        EXPECT_EQ(Fallos(1), esperada);
        EXPECT_EQ(Bloqueo(), esperada);
    }
    // An attempt within the window is refused unchecked and adds nothing.
    EXPECT_EQ(Fallos(1), 0min);
    EXPECT_EQ(Bloqueo(), 15min);
}

TEST_F(IntentosLoginTest, ASuccessOrAQuietSpanAfterTheWindowForgetsThePair) {
    Fallos(5);
    Pasan(1min);
    intentos_.Empezar("RECEPCION", "10.0.0.1").Exito();
    EXPECT_EQ(Fallos(4), 0min);
    EXPECT_EQ(Fallos(1), 1min);
    Pasan(1min + 10min);
    EXPECT_EQ(Fallos(4), 0min);
    EXPECT_EQ(Fallos(1), 1min);
}

TEST_F(IntentosLoginTest, AClockSetBackEndsTheWindow) {
    Fallos(5);
    clock::SetNowForTesting(ahora_ - 1h);
    EXPECT_EQ(Bloqueo(), 0s);
}

// A flood of made-up names neither grows the table without end nor frees a locked pair.
TEST_F(IntentosLoginTest, TheTableStaysBoundedAndKeepsLockedPairsLongest) {
    Fallos(5);
    const std::size_t n = IntentosLogin::kMaxEntradas + 100;
    for (std::size_t i = 0; i < n; ++i) Fallos(1, "NOMBRE" + std::to_string(i), Direccion(i));
    EXPECT_EQ(intentos_.Entradas(), IntentosLogin::kMaxEntradas);
    EXPECT_EQ(intentos_.Direcciones(), IntentosLogin::kMaxEntradas);
    EXPECT_EQ(Bloqueo(), 60s);

    Pasan(1min + 10min);
    Fallos(1, "OTRO");
    EXPECT_EQ(intentos_.Entradas(), 1u);
    EXPECT_EQ(intentos_.Direcciones(), 1u);
}

// Every worker thread may count at once: the pair still locks after exactly five.
TEST_F(IntentosLoginTest, ConcurrentFailuresLockOnce) {
    std::atomic<int> ventanas{0}, comprobados{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        hilos.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto intento = intentos_.Empezar("RECEPCION", "10.0.0.1");
                if (!intento.Admitido()) continue;
                ++comprobados;
                if (intento.Fallo().usuario > 0min) ++ventanas;
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(ventanas.load(), 1);
    EXPECT_EQ(comprobados.load(), 5);
    EXPECT_EQ(Bloqueo(), 60s);
}

// Checks that run at once hold their places in the count until they end: no more of them
// start than the failures the pair (or the address) may still have, then one after a
// window. Each attempt is started before any is settled, as slow checks would be.
TEST_F(IntentosLoginTest, ChecksRunningAtOnceCannotPassTheCount) {
    struct Caso {
        const char* que;
        bool nombresDistintos;
        std::size_t admitidos, trasLaVentana;
    };
    for (const Caso& c : {Caso{"one name", false, IntentosLogin::kFallos, 1},
                          Caso{"a name each", true, IntentosLogin::kFallosDireccion, 1}}) {
        SCOPED_TRACE(c.que);
        // On one thread nothing settles while an attempt waits: it gives up at once.
        IntentosLogin intentos(IntentosLogin::kMaxEntradas, 0ms);
        auto aLaVez = [&] {
            std::vector<IntentosLogin::Intento> admitidos;
            admitidos.reserve(64);
            for (int k = 0; k < 64; ++k) {
                auto i = intentos.Empezar(c.nombresDistintos ? "N" + std::to_string(k) : "N",
                                          "10.0.0.1");
                if (i.Admitido())
                    admitidos.push_back(std::move(i));
                else
                    EXPECT_TRUE(i.Ocupado() || i.Espera() > 0s);
            }
            return admitidos;
        };
        auto primeros = aLaVez();
        EXPECT_EQ(primeros.size(), c.admitidos);
        // A check given up unsettled (its database could not be opened) counts nothing.
        primeros.pop_back();
        auto otro = aLaVez();
        EXPECT_EQ(otro.size(), 1u);
        for (auto& i : primeros) i.Fallo();
        for (auto& i : otro) i.Fallo();
        EXPECT_EQ(Bloqueo(intentos, "N", "10.0.0.1"), 60s);
        EXPECT_EQ(Bloqueo(intentos, "OTRO", "10.0.0.1"), c.nombresDistintos ? 60s : 0s);

        Pasan(1min);
        auto tras = aLaVez();
        EXPECT_EQ(tras.size(), c.trasLaVentana);
        // A success settles its place and forgets the name (not the address's count).
        for (auto& i : tras) i.Exito();
        EXPECT_EQ(aLaVez().size(), c.nombresDistintos ? 1u : IntentosLogin::kFallos);
    }
}

// The same with threads, as the server's workers run them, none settling before all tried.
TEST_F(IntentosLoginTest, ParallelChecksOfOnePairCheckFive) {
    constexpr int kHilos = 64;
    IntentosLogin intentos(IntentosLogin::kMaxEntradas, 0ms);
    std::latch intentados(kHilos);
    std::atomic<int> comprobados{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&] {
            auto intento = intentos.Empezar("RECEPCION", "10.0.0.1");
            intentados.arrive_and_wait();
            if (intento.Admitido()) {
                ++comprobados;
                intento.Fallo();
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(comprobados.load(), IntentosLogin::kFallos);
    EXPECT_EQ(Bloqueo(intentos, "RECEPCION", "10.0.0.1"), 60s);
}

// Attempts sent at once, each check taking a moment: those that find every check they may
// have running wait for one to end. Right passwords all get in, one check after another;
// wrong ones still get no more checks than the count allows, and the rest are refused by
// the lock the failures opened, never for having waited.
TEST_F(IntentosLoginTest, AttemptsFindingEveryCheckRunningWaitForOne) {
    struct Caso {
        const char* que;
        bool nombresDistintos;
        bool correcta;
        int intentos, comprobados;
    };
    for (const Caso& c : {Caso{"right, one name", false, true, 32, 32},
                          Caso{"wrong, one name", false, false, 64, IntentosLogin::kFallos},
                          Caso{"right, a name each", true, true, 64, 64},
                          Caso{"wrong, a name each", true, false, 64,
                               IntentosLogin::kFallosDireccion}}) {
        SCOPED_TRACE(c.que);
        IntentosLogin intentos;
        std::latch salida(c.intentos);
        std::atomic<int> comprobados{0}, bloqueados{0}, ocupados{0};
        std::vector<std::thread> hilos;
        for (int h = 0; h < c.intentos; ++h) {
            hilos.emplace_back([&, h] {
                salida.arrive_and_wait();
                auto intento =
                    intentos.Empezar(c.nombresDistintos ? "N" + std::to_string(h) : "N", "10.0.0.1");
                if (intento.Ocupado()) ++ocupados;
                if (intento.Espera() > 0s) ++bloqueados;
                if (!intento.Admitido()) return;
                ++comprobados;
                std::this_thread::sleep_for(2ms);
                if (c.correcta)
                    intento.Exito();
                else
                    intento.Fallo();
            });
        }
        for (auto& h : hilos) h.join();
        EXPECT_EQ(comprobados.load(), c.comprobados);
        EXPECT_EQ(bloqueados.load(), c.intentos - c.comprobados);
        EXPECT_EQ(ocupados.load(), 0);
    }
}

// A wait that ends with every check still running refuses the attempt without counting
// it: no failure, no window. Once a check ends, the next attempt gets its place.
TEST_F(IntentosLoginTest, AWaitThatEndsWithEveryCheckRunningOpensNoWindow) {
    IntentosLogin intentos(IntentosLogin::kMaxEntradas, 50ms);
    std::vector<IntentosLogin::Intento> enCurso;
    for (int i = 0; i < IntentosLogin::kFallos; ++i) {
        enCurso.push_back(intentos.Empezar("RECEPCION", "10.0.0.1"));
        ASSERT_TRUE(enCurso.back().Admitido());
    }
    const auto antes = std::chrono::steady_clock::now();
    const auto sinTurno = intentos.Empezar("RECEPCION", "10.0.0.1");
    EXPECT_GE(std::chrono::steady_clock::now() - antes, 50ms);
    EXPECT_FALSE(sinTurno.Admitido());
    EXPECT_TRUE(sinTurno.Ocupado());
    EXPECT_EQ(sinTurno.Espera(), 0s);
    enCurso.back().Exito();
    auto siguiente = intentos.Empezar("RECEPCION", "10.0.0.1");
    EXPECT_TRUE(siguiente.Admitido());
    EXPECT_FALSE(siguiente.Ocupado());
}

// One address trying many names locks itself, whatever the names; a success there does not
// buy more guesses. Other addresses, and the names locked there, are as they were.
TEST_F(IntentosLoginTest, ManyNamesFromOneAddressLockTheAddress) {
    Fallos(5);
    for (int i = 0; i + 1 < IntentosLogin::kFallosDireccion; ++i)
        Fallos(1, "N" + std::to_string(i), "10.0.0.9");
    intentos_.Empezar("ADMIN", "10.0.0.9").Exito();
    const auto v = intentos_.Empezar("OTRO", "10.0.0.9").Fallo();
    EXPECT_EQ(v.usuario, 0min);
    EXPECT_EQ(v.direccion, 1min);
    EXPECT_FALSE(v.otrasDirecciones);
    EXPECT_EQ(Bloqueo("ADMIN", "10.0.0.9"), 60s);
    EXPECT_EQ(Bloqueo("ADMIN", "10.0.0.8"), 0s);
    EXPECT_EQ(Bloqueo(), 60s);
    Pasan(1min);
    // Between windows the address, like a pair, has one check, whose failure locks it again.
    EXPECT_EQ(intentos_.Empezar("N0", "10.0.0.9").Fallo().direccion, 2min);
}

// The flood that used to push a lock out of a full table, scaled to a table of 16: many
// addresses, each trying many names, while "RECEPCION" is locked at 10.0.0.1. The lock
// stays, the tables stay within their size, and no pair and no address got more checks
// than its count allows, even once nothing could be dropped.
TEST_F(IntentosLoginTest, AFloodFromManyAddressesCannotPushALockOut) {
    constexpr std::size_t kTabla = 16;
    IntentosLogin intentos(kTabla);
    ASSERT_EQ(Fallos(intentos, 5, "RECEPCION", "10.0.0.1"), 1min);
    ASSERT_TRUE(intentos.Comprobado("ADMIN", "10.0.0.2", true).admitido);
    std::map<std::pair<std::string, std::string>, int> porPar;
    std::map<std::string, int> porDireccion;
    int otrasDirecciones = 0;
    for (std::size_t d = 0; d < 200; ++d) {
        for (int n = 0; n < 10; ++n) {
            for (int k = 0; k < 5; ++k) {
                const std::string usuario = "N" + std::to_string(n);
                auto intento = intentos.Empezar(usuario, Direccion(d));
                if (!intento.Admitido()) continue;
                ++porPar[{usuario, Direccion(d)}];
                ++porDireccion[Direccion(d)];
                if (intento.Fallo().otrasDirecciones) ++otrasDirecciones;
            }
        }
    }
    EXPECT_EQ(Bloqueo(intentos, "RECEPCION", "10.0.0.1"), 60s);
    EXPECT_LE(intentos.Entradas(), kTabla);
    EXPECT_LE(intentos.Direcciones(), kTabla);
    for (const auto& [par, n] : porPar) ASSERT_LE(n, IntentosLogin::kFallos) << par.second;
    for (const auto& [ip, n] : porDireccion) ASSERT_LE(n, IntentosLogin::kFallosDireccion) << ip;
    // The addresses it could not remember shared one count, which locked them all; not
    // the one where someone had logged in.
    EXPECT_EQ(otrasDirecciones, 1);
    EXPECT_EQ(Bloqueo(intentos, "ADMIN", "10.2.0.1"), 60s);
    EXPECT_TRUE(intentos.Comprobado("ADMIN", "10.0.0.2", true).admitido);

    // Windows end all the same: then the tables make room again.
    Pasan(1min + 10min);
    EXPECT_EQ(Bloqueo(intentos, "RECEPCION", "10.0.0.1"), 0s);
    EXPECT_EQ(Fallos(intentos, 5, "ADMIN", "10.2.0.1"), 1min);
}

// The /64s of one /48 filling the addresses' table, each with one failure, and then a
// few more of them guessing: their /48 is locked, as one address would be, and nobody
// else is. An address that never guessed gets its check and logs in, from IPv4 or from
// another /48; the /48's further /64s are refused, and the log names the /48.
TEST_F(IntentosLoginTest, AFloodFromTheSixtyFoursOfOneFortyEightLocksOnlyThatFortyEight) {
    auto sesentaYCuatro = [](const char* red48, std::size_t i) {
        char ip[64];
        std::snprintf(ip, sizeof ip, "%s:%zx::1", red48, i);
        return http::ClaveDireccion(ip);
    };
    const std::size_t n = IntentosLogin::kMaxEntradas + 4;
    for (std::size_t i = 0; i < n; ++i) Fallos(1, "N", sesentaYCuatro("2001:db8:48", i));
    std::chrono::minutes ventana{0};
    std::string desde;
    for (std::size_t i = n; i < n + 6; ++i) {
        for (int k = 0; k < 5; ++k) {
            auto intento = intentos_.Empezar("N" + std::to_string(k), sesentaYCuatro("2001:db8:48", i));
            if (!intento.Admitido()) continue;
            const auto v = intento.Fallo();
            if (v.direccion.count() == 0) continue;
            ventana = v.direccion;
            desde = v.Desde(sesentaYCuatro("2001:db8:48", i));
        }
    }
    EXPECT_EQ(ventana, 1min);
    EXPECT_EQ(desde, "2001:db8:48::/48");
    EXPECT_EQ(Bloqueo("ADMIN", sesentaYCuatro("2001:db8:48", n + 100)), 60s);
    for (const std::string& ip :
         {std::string("127.0.0.77"), std::string("127.0.0.9"), sesentaYCuatro("2001:db8:49", 1)}) {
        auto intento = intentos_.Empezar("ADMIN", ip);
        EXPECT_TRUE(intento.Admitido()) << ip;
        intento.Exito();
    }
    // A remembered /64 of the flood keeps its own count.
    EXPECT_EQ(Bloqueo("ADMIN", sesentaYCuatro("2001:db8:48", 0)), 0s);

    // Its /48 counts for an address it took in until the count is forgotten, even once the
    // addresses' table has room again: room does not start a guesser's count afresh.
    Pasan(1min);
    EXPECT_EQ(intentos_.Empezar("N0", sesentaYCuatro("2001:db8:48", n + 7)).Fallo().direccion,
              2min);
}

// A table full of locks and of addresses between windows, and two addresses guessing in
// turn: neither may push the other's count out to start it again.
TEST_F(IntentosLoginTest, AFullTableLosesNoAddressCount) {
    constexpr std::size_t kTabla = 4;
    IntentosLogin intentos(kTabla);
    for (int d = 1; d < 4; ++d)
        for (int n = 0; n < IntentosLogin::kFallosDireccion; ++n)
            Fallos(intentos, 1, "N" + std::to_string(n), "10.0.0." + std::to_string(d));
    Pasan(1min);
    std::map<std::string, int> comprobados;
    for (int k = 0; k < 200; ++k) {
        const std::string ip = k % 2 ? "10.0.1.1" : "10.0.1.2";
        auto intento = intentos.Empezar("M" + std::to_string(k), ip);
        if (!intento.Admitido()) continue;
        ++comprobados[ip];
        intento.Fallo();
    }
    for (const auto& [ip, n] : comprobados) EXPECT_LE(n, IntentosLogin::kFallosDireccion) << ip;
    EXPECT_LE(intentos.Direcciones(), kTabla);
}

// On the real clock, threads guessing at once from one address after another: a lock
// that one of them opens holds for the others, however their turns interleave (each must
// read the time after the last one that stamped an entry).
TEST(IntentosLoginRelojReal, ALockOpenedByOneThreadHoldsForTheOthers) {
    constexpr int kHilos = 8, kDirecciones = 200;
    IntentosLogin intentos;
    std::vector<std::atomic<int>> admitidos(kDirecciones);
    std::latch salida(kHilos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&] {
            salida.arrive_and_wait();
            for (int d = 0; d < kDirecciones; ++d)
                for (int i = 0; i < 10; ++i)
                    if (intentos.Comprobado("", "10.0.0." + std::to_string(d), false).admitido)
                        ++admitidos[d];
        });
    }
    for (auto& h : hilos) h.join();
    // Five each, and one more should the machine be so slow that a minute went by.
    for (int d = 0; d < kDirecciones; ++d) {
        EXPECT_GE(admitidos[d].load(), IntentosLogin::kFallos) << d;
        EXPECT_LE(admitidos[d].load(), IntentosLogin::kFallos + 1) << d;
    }
}

}  // namespace
}  // namespace vivi
