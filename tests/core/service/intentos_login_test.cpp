// The lockout of a user name at a client address after failed logins.
#include "core/service/intentos_login.h"

#include <gtest/gtest.h>

#include <atomic>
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
    // n failed checks of the pair; the window that the last one opened.
    std::chrono::minutes Fallos(int n, const std::string& usuario = "RECEPCION",
                                const std::string& ip = "10.0.0.1") {
        std::chrono::minutes ventana{0};
        for (int i = 0; i < n; ++i) ventana = intentos_.Fallo(usuario, ip);
        return ventana;
    }
    std::chrono::seconds Bloqueo(const std::string& usuario = "RECEPCION",
                                 const std::string& ip = "10.0.0.1") {
        return intentos_.Bloqueo(usuario, ip);
    }

    clock::TimePoint ahora_ = std::chrono::system_clock::from_time_t(1'800'000'000);
    IntentosLogin intentos_;
};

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
    // A check that was already running when the window opened adds nothing.
    EXPECT_EQ(Fallos(1), 0min);
    EXPECT_EQ(Bloqueo(), 15min);
}

TEST_F(IntentosLoginTest, ASuccessOrAQuietSpanAfterTheWindowForgetsThePair) {
    Fallos(5);
    Pasan(1min);
    intentos_.Exito("RECEPCION", "10.0.0.1");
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
    for (std::size_t i = 0; i < n; ++i) intentos_.Fallo("NOMBRE" + std::to_string(i), "10.0.0.9");
    EXPECT_EQ(intentos_.Entradas(), IntentosLogin::kMaxEntradas);
    EXPECT_EQ(Bloqueo(), 60s);

    Pasan(1min + 10min);
    Fallos(1, "OTRO");
    EXPECT_EQ(intentos_.Entradas(), 1u);
}

// Every worker thread may count at once: the pair still locks after exactly five.
TEST_F(IntentosLoginTest, ConcurrentFailuresLockOnce) {
    std::atomic<int> ventanas{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        hilos.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (intentos_.Fallo("RECEPCION", "10.0.0.1") > 0min) ++ventanas;
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(ventanas.load(), 1);
    EXPECT_EQ(Bloqueo(), 60s);
}

}  // namespace
}  // namespace vivi
