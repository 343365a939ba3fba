// The rate at which one client address's calls may write to the log: a flood writes a
// minute's share and one summary, while errors, writes and other addresses go on as ever.
#include "core/log/limite_por_direccion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/esperar.h"
#include "support/recording_logger.h"

namespace vivi::log {
namespace {

using namespace std::chrono_literals;
using Line = test::RecordingLogger::Line;

constexpr std::size_t kCuota = LimitePorDireccion::kLineasPorMinuto;

class LimitePorDireccionTest : public testing::Test {
  protected:
    void SetUp() override { Fijar(0s); }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // Fixes "now" at the given time after the start of the test.
    void Fijar(std::chrono::seconds desde) { clock::SetNowForTesting(kInicio + desde); }

    // A call of a method that reads (escribe false) or may write, from the address.
    LogDeLlamada Llamada(const std::string& ip, bool escribe = false) {
        return LogDeLlamada(destino_, limite_, ip, escribe);
    }

    std::size_t Cuenta(std::string_view parte) const {
        std::size_t n = 0;
        for (const Line& l : destino_.service()) n += l.texto.find(parte) != std::string::npos;
        return n;
    }

    const clock::TimePoint kInicio = clock::TimePoint(std::chrono::hours(480000));
    test::RecordingLogger destino_;
    std::optional<LimitePorDireccion> limite_storage_;
    LimitePorDireccion* limite_ = &limite_storage_.emplace(destino_);
};

// What a flood from one address leaves in the log within its minute: its share of lines
// that are neither errors nor a write's, then nothing more of those; every line of
// another address, every error and every line of a write.
TEST_F(LimitePorDireccionTest, AFloodWritesItsShareWhileErrorsWritesAndOtherAddressesPass) {
    struct Linea {
        const char* que;
        std::string ip;
        bool escribe;
        std::uint8_t nivel;
        int veces;
        std::size_t escritas;  // expected in the log
    };
    const Linea lineas[] = {
        {"flood, information", "10.0.0.1", false, kInfo, 100, kCuota},
        {"flood, warnings", "10.0.0.1", false, kAviso, 20, 0},
        {"flood, errors", "10.0.0.1", false, kError, 30, 30},
        {"flood, a write's lines", "10.0.0.1", true, kInfo, 25, 25},
        {"another address", "10.0.0.2", false, kInfo, 10, 10},
    };
    for (const Linea& l : lineas) {
        LogDeLlamada log = Llamada(l.ip, l.escribe);
        for (int i = 0; i < l.veces; ++i) log.EscribirLog(l.nivel, std::string(l.que) + " #");
    }
    for (const Linea& l : lineas) EXPECT_EQ(Cuenta(l.que), l.escritas) << l.que;
    EXPECT_EQ(Cuenta("Omitidas"), 0u) << "no summary before the minute is over";

    Fijar(59s);
    limite_->Resumir();
    Llamada("10.0.0.1").EscribirLog(kInfo, "flood, information #");
    EXPECT_EQ(Cuenta("Omitidas"), 0u);

    // The minute over, one summary for the flooding address alone, level 1; then the
    // address starts a new minute with its share.
    Fijar(60s);
    limite_->Resumir();
    limite_->Resumir();
    const std::string resumen =
        "Omitidas 61 líneas de llamadas desde 10.0.0.1 en el último "
        "minuto: pasan de 60 por minuto (los errores y las escrituras "
        "se anotan siempre, salvo los de sesiones sin contraseña ni login)";
    EXPECT_EQ(destino_.service().back(), (Line{kAviso, resumen}));
    EXPECT_EQ(Cuenta("Omitidas"), 1u);
    Llamada("10.0.0.1").EscribirLog(kInfo, "after the minute");
    EXPECT_EQ(destino_.service().back(), (Line{kInfo, "after the minute"}));
}

// The summary follows the minute's end without help: before the address's next line
// when it comes at once, else by itself within a few seconds, else when the service ends.
TEST_F(LimitePorDireccionTest, TheSummaryIsWrittenOnceWhenTheMinuteEnds) {
    for (std::size_t i = 0; i < kCuota + 5; ++i) Llamada("10.0.0.1").EscribirLog(kInfo, "a");
    for (std::size_t i = 0; i < kCuota + 7; ++i) Llamada("10.0.0.3").EscribirLog(kInfo, "c");

    Fijar(61s);
    Llamada("10.0.0.1").EscribirLog(kInfo, "next");
    const auto lineas = destino_.service();
    const auto posicion = [&](const std::string& texto) {
        return std::find(lineas.begin(), lineas.end(), Line{kAviso, texto}) - lineas.begin();
    };
    EXPECT_LT(posicion(LimitePorDireccion::TextoResumen("10.0.0.1", 5)),
              std::find(lineas.begin(), lineas.end(), Line{kInfo, "next"}) - lineas.begin());

    EXPECT_TRUE(test::EsperarA([&] { return Cuenta("desde 10.0.0.3") == 1; }, 10s))
        << "written by itself";

    // "next" began a new minute: 59 more lines are written, 2 left out.
    for (std::size_t i = 0; i < kCuota + 1; ++i) Llamada("10.0.0.1").EscribirLog(kInfo, "a");
    limite_storage_.reset();
    EXPECT_EQ(destino_.service().back().texto, LimitePorDireccion::TextoResumen("10.0.0.1", 2))
        << "written when the service ends";
    EXPECT_EQ(Cuenta("Omitidas"), 3u);
}

// Whether a client password is asked or not, a session that has proven nothing counts all
// its lines, errors and a write's too; one that has proven itself (from then on, if it
// does so during the call) has its errors and writes written as ever, at the same address.
TEST_F(LimitePorDireccionTest, SessionsThatProvedNothingCountEveryLine) {
    bool probada = false;
    const auto llamada = [&](bool escribe) {
        return LogDeLlamada(destino_, limite_, "10.0.0.1", escribe, [&] { return probada; });
    };
    for (std::size_t i = 0; i < kCuota; ++i) llamada(false).EscribirLog(kInfo, "share");
    struct Caso {
        const char* que;
        bool probada;
        bool escribe;
        std::uint8_t nivel;
        bool escrita;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"unproven error", false, false, kError, false},
             {"unproven write", false, true, kInfo, false},
             {"unproven information", false, false, kInfo, false},
             {"proven error", true, false, kError, true},
             {"proven write", true, true, kAviso, true},
             {"proven information", true, false, kInfo, false},
         }) {
        probada = c.probada;
        llamada(c.escribe).EscribirLog(c.nivel, c.que);
        EXPECT_EQ(Cuenta(c.que), c.escrita ? 1u : 0u) << c.que;
    }
    // A login in the middle of a call: its lines from then on are its own.
    probada = false;
    LogDeLlamada login = llamada(true);
    login.EscribirLog(kError, "before the login");
    probada = true;
    login.EscribirLog(kError, "after the login");
    EXPECT_EQ(Cuenta("before the login"), 0u);
    EXPECT_EQ(Cuenta("after the login"), 1u);

    Fijar(60s);
    limite_->Resumir();
    EXPECT_EQ(destino_.service().back(),
              (Line{kAviso,
                    "Omitidas 5 líneas de llamadas desde 10.0.0.1 en el último minuto: pasan de "
                    "60 por minuto (los errores y las escrituras se anotan siempre, salvo los de "
                    "sesiones sin contraseña ni login)"}));
}

// The neighbours of an IPv6 /64 share one share, named by the /64 in the summary; a mapped
// IPv4 address shares its IPv4 address's.
TEST_F(LimitePorDireccionTest, A64SharesOneShareAndAMappedAddressItsIPv4One) {
    for (std::size_t i = 0; i < kCuota + 3; ++i) {
        Llamada("2001:db8:77::" + std::to_string(i + 1)).EscribirLog(kInfo, "v6");
        Llamada(i % 2 ? "10.0.0.1" : "::ffff:10.0.0.1").EscribirLog(kInfo, "v4");
    }
    Llamada("2001:db8:77:1::1").EscribirLog(kInfo, "next /64");
    EXPECT_EQ(Cuenta("v6"), kCuota);
    EXPECT_EQ(Cuenta("v4"), kCuota);
    EXPECT_EQ(Cuenta("next /64"), 1u);
    Fijar(60s);
    limite_->Resumir();
    EXPECT_EQ(Cuenta(LimitePorDireccion::TextoResumen("2001:db8:77::/64", 3)), 1u);
    EXPECT_EQ(Cuenta(LimitePorDireccion::TextoResumen("10.0.0.1", 3)), 1u);
}

// A clock set back ends the address's minute: a change of the machine's time cannot
// silence an address for longer than a minute.
TEST_F(LimitePorDireccionTest, AClockSetBackEndsTheMinute) {
    Fijar(30s);
    for (std::size_t i = 0; i < kCuota + 1; ++i) Llamada("10.0.0.1").EscribirLog(kInfo, "a");
    Fijar(0s);
    Llamada("10.0.0.1").EscribirLog(kInfo, "after the change");
    EXPECT_EQ(destino_.service().back(), (Line{kInfo, "after the change"}));
    EXPECT_EQ(Cuenta("Omitidas 1 "), 1u);
}

}  // namespace
}  // namespace vivi::log
