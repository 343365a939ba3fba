// When a line about a client address is due: once a minute per address, however many
// threads meet the address at once.
#include "core/service/avisos_por_direccion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace vivi {
namespace {

// Threads that meet one address at the same moment: one line is due, not one for each
// thread that read the clock before another wrote the line down.
TEST(AvisosPorDireccion, ManyThreadsAtOnceGetOneLineAMinute) {
    constexpr int kHilos = 8;
    constexpr int kVeces = 2000;
    for (int ronda = 0; ronda < 20; ++ronda) {
        AvisosPorDireccion avisos;
        std::atomic<int> lineas{0};
        std::latch salida(kHilos);
        std::vector<std::thread> hilos;
        for (int i = 0; i < kHilos; ++i) {
            hilos.emplace_back([&] {
                salida.arrive_and_wait();
                for (int vez = 0; vez < kVeces; ++vez) lineas += avisos.Toca("127.0.0.2");
            });
        }
        for (auto& hilo : hilos) hilo.join();
        ASSERT_EQ(lineas, 1) << "round " << ronda;
        EXPECT_TRUE(avisos.Toca("127.0.0.3"));  // another address has its own line
    }
}

}  // namespace
}  // namespace vivi
