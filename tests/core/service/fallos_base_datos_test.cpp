// The databases' own failures met by the calls: said once per reason, in the log and on
// the console, whatever the number of calls and threads that met them; and once when the
// calls write again.
#include "core/service/fallos_base_datos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "support/recording_logger.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

const db::DbError kDiscoLleno(
    "I/O error during \"write\" operation for file \"/h/HOTEL.FDB\"\n"
    "-Error while trying to write to file\n-No space left on device",
    std::vector<long>{335544344, 335544737});
const db::DbError kIlegible(
    "I/O error during \"read\" operation for file \"/h/HOTEL.FDB\"\n"
    "-Error while trying to read from file\n-Input/output error",
    std::vector<long>{335544344, 335544736});
const db::DbError kConflicto("deadlock\n-update conflicts with concurrent update",
                             std::vector<long>{335544336});

// One call, as the call wrapper watches it: its requests meet `fallo` (or none) and it
// commits a write or not.
void Llamada(FallosBaseDatos& fallos, const db::DbError* fallo, bool escribe) {
    db::CallWatch vista;
    if (fallo) db::CallWatch::Failed(*fallo);
    if (escribe) db::CallWatch::Committed();
    fallos.Llamada(vista);
}

class FallosBaseDatosTest : public testing::Test {
  protected:
    void SetUp() override {
        Fijar(0s);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        if (!consola_) testing::internal::GetCapturedStderr();
        clock::SetNowForTesting(std::nullopt);
    }
    void Fijar(std::chrono::seconds desde) {
        clock::SetNowForTesting(clock::TimePoint(std::chrono::hours(480000)) + desde);
    }
    std::string Consola() {
        consola_ = testing::internal::GetCapturedStderr();
        return *consola_;
    }
    std::vector<test::RecordingLogger::Line> Esperadas(
        std::initializer_list<const db::DbError*> fallos) const {
        std::vector<test::RecordingLogger::Line> lineas;
        for (const auto* f : fallos) {
            if (f) {
                lineas.push_back({kError, FallosBaseDatos::TextoFallo(f->what())});
            } else {
                lineas.push_back({kInfo, std::string(FallosBaseDatos::kTextoVuelta)});
            }
        }
        return lineas;
    }

    test::RecordingLogger log;
    FallosBaseDatos fallos{log};
    std::optional<std::string> consola_;
};

TEST_F(FallosBaseDatosTest, AFloodOfFailingCallsOnManyThreadsSaysEachReasonOnce) {
    std::vector<std::thread> hilos;
    for (int t = 0; t < 8; ++t) {
        hilos.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Reads still work, writes fail: the disk is full.
                Llamada(fallos, i % 3 == 0 ? nullptr : &kDiscoLleno, false);
                Llamada(fallos, t == 0 && i == 100 ? &kIlegible : nullptr, false);
                Llamada(fallos, &kConflicto, false);  // a client's matter, not said
            }
        });
    }
    for (auto& h : hilos) h.join();

    const auto lineas = log.service();
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_EQ(lineas[0], Esperadas({&kDiscoLleno})[0]);
    EXPECT_EQ(lineas[1], Esperadas({&kIlegible})[0]);
    const std::string consola = Consola();
    EXPECT_EQ(consola, lineas[0].texto + "\n" + lineas[1].texto + "\n");
}

TEST_F(FallosBaseDatosTest, WritingAgainIsSaidOnceAMinuteAfterTheLastFailure) {
    Llamada(fallos, &kDiscoLleno, false);
    Llamada(fallos, nullptr, true);  // a write that fitted: the disk is still full
    Fijar(50s);
    Llamada(fallos, &kDiscoLleno, false);
    Fijar(100s);
    Llamada(fallos, nullptr, false);  // reads prove nothing
    Llamada(fallos, nullptr, true);   // under a minute since the last failure
    EXPECT_EQ(log.service(), Esperadas({&kDiscoLleno}));

    Fijar(111s);
    Llamada(fallos, nullptr, true);
    Llamada(fallos, nullptr, true);
    EXPECT_EQ(log.service(), Esperadas({&kDiscoLleno, nullptr}));

    // Full again: said again, as a new spell.
    Llamada(fallos, &kDiscoLleno, false);
    Llamada(fallos, &kDiscoLleno, true);
    EXPECT_EQ(log.service(), Esperadas({&kDiscoLleno, nullptr, &kDiscoLleno}));
    const std::string consola = Consola();
    EXPECT_EQ(consola.size(), 0u + 2 * (Esperadas({&kDiscoLleno})[0].texto.size() + 1) +
                                  FallosBaseDatos::kTextoVuelta.size() + 1)
        << consola;
}

TEST_F(FallosBaseDatosTest, ReasonsThatNeverRepeatAreSaidUpToTheirLimit) {
    for (int pagina = 0; pagina < 100; ++pagina) {
        const db::DbError dano("checksum error on database page " + std::to_string(pagina),
                               335544405);
        Llamada(fallos, &dano, false);
    }
    EXPECT_EQ(log.service().size(), FallosBaseDatos::kMotivos);
    Consola();
}

}  // namespace
}  // namespace vivi
