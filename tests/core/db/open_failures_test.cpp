#include "core/db/open_failures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "core/db/local_server.h"
#include "core/db/maintenance.h"
#include "support/esperar.h"

namespace vivi::db {
namespace {

using std::chrono::milliseconds;

// What an attach meets, as the engine would say it: the file missing until `abre`.
class BaseFalsa {
  public:
    int Abrir() {
        ++intentos;
        if (retener) retener->wait();
        if (abre) return 7;
        throw DbError("I/O error during \"open\" operation for file \"/h/x.fdb\"",
                      std::vector<long>{kIoError, 335544734});
    }
    std::atomic<int> intentos{0};
    std::atomic<bool> abre{false};
    std::shared_future<void>* retener = nullptr;  // set while the test holds an attach
};

std::string Fallo(OpenFailures& memoria, const std::string& nombre, BaseFalsa& base) {
    try {
        memoria.Attach(nombre, [&] { return base.Abrir(); });
        return "";
    } catch (const DbError& e) {
        return e.what();
    }
}

// Every caller after a failure is answered at once with it; once its time is up one call
// at a time tries the database again, and the others do not wait for that try.
TEST(OpenFailures, ADatabaseThatDoesNotOpenIsTriedByOneCallAtATime) {
    constexpr milliseconds kMemoria{400};
    OpenFailures memoria(kMemoria);
    BaseFalsa base;
    const std::string nombre = "srv:/h/x.fdb";
    const std::string fallo = Fallo(memoria, nombre, base);
    ASSERT_NE(fallo, "");
    ASSERT_EQ(base.intentos, 1);

    auto aLaVez = [&](int n) {
        std::vector<std::string> textos(n);
        std::vector<std::thread> hilos;
        for (int i = 0; i < n; ++i) {
            hilos.emplace_back([&, i] { textos[i] = Fallo(memoria, nombre, base); });
        }
        for (auto& h : hilos) h.join();
        return textos;
    };
    for (const auto& texto : aLaVez(16)) EXPECT_EQ(texto, fallo);
    EXPECT_EQ(base.intentos, 1);
    // Another database's attaches go on as ever.
    EXPECT_EQ(memoria.Attach("srv:/h/otra.fdb", [] { return 8; }), 8);

    // Its time is up: one call tries, and is held there while the others call.
    std::this_thread::sleep_for(kMemoria);
    std::promise<void> soltar;
    std::shared_future<void> retenido = soltar.get_future().share();
    base.retener = &retenido;
    std::thread sonda([&] { EXPECT_EQ(Fallo(memoria, nombre, base), fallo); });
    ASSERT_TRUE(test::EsperarA([&] { return base.intentos == 2; }));
    const auto antes = std::chrono::steady_clock::now();
    for (const auto& texto : aLaVez(16)) EXPECT_EQ(texto, fallo);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(5));
    EXPECT_EQ(base.intentos, 2);
    soltar.set_value();
    sonda.join();
    base.retener = nullptr;
    EXPECT_EQ(Fallo(memoria, nombre, base), fallo);
    EXPECT_EQ(base.intentos, 2) << "the probe's failure is remembered afresh";

    // The file is back: the next try after the time serves it, and every call after it.
    base.abre = true;
    EXPECT_EQ(Fallo(memoria, nombre, base), fallo);
    std::this_thread::sleep_for(kMemoria);
    EXPECT_EQ(Fallo(memoria, nombre, base), "");
    for (const auto& texto : aLaVez(8)) EXPECT_EQ(texto, "");
    EXPECT_EQ(base.intentos, 3 + 8) << "after the probe, every call attaches";
}

struct CasoError {
    const char* nombre;
    std::vector<long> codigos;
    bool recordado;
};

void PrintTo(const CasoError& c, std::ostream* os) { *os << c.nombre; }

class OnlyFailuresToOpen : public testing::TestWithParam<CasoError> {};

TEST_P(OnlyFailuresToOpen, AreRemembered) {
    OpenFailures memoria(std::chrono::minutes(1));
    int intentos = 0;
    auto abrir = [&]() -> int {
        ++intentos;
        throw DbError(GetParam().nombre, GetParam().codigos);
    };
    EXPECT_THROW(memoria.Attach("srv:/h/x.fdb", abrir), DbError);
    EXPECT_THROW(memoria.Attach("srv:/h/x.fdb", abrir), DbError);
    EXPECT_EQ(intentos, GetParam().recordado ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, OnlyFailuresToOpen,
    testing::Values(
        CasoError{"FileMissing", {kIoError, 335544734}, true},
        CasoError{"FileUnavailable", {335544375}, true},
        CasoError{"ConnectionRefused", {kNetworkError, 335544722}, true},
        CasoError{"ConnectionBroke", {kNetworkError, 335544726}, true},
        CasoError{"HostUnknown", {kNetworkError, 335544704}, true},
        // What the client says when the server took the connection and never answered.
        CasoError{"NoAnswerToTheConnection", {335544421}, true},
        // A login matter, not the database's.
        CasoError{"LoginRefused", {335544472}, false},
        // The product's maintenance: the shutdown's own rules answer it.
        CasoError{"ShutDown", {kShutdown}, false},
        // Which engine opens the file is the local access's matter, settled in moments.
        CasoError{"AnotherEngineHoldsIt", {kIoError, kAlreadyOpened}, false},
        CasoError{"OursBeforeTheEngine", {0}, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A plain path's failure says nothing once plain paths go another way: a server that
// starts answering may open the file at once.
TEST(OpenFailures, APlainPathFailureHoldsOnlyWhileItsRouteHolds) {
    OpenFailures memoria(std::chrono::minutes(1));
    BaseFalsa base;
    const std::string ruta = "/h/x.fdb";
    ASSERT_NE(Fallo(memoria, ruta, base), "");
    ASSERT_NE(Fallo(memoria, ruta, base), "");
    ASSERT_EQ(base.intentos, 1);

    LocalServerSettings servidor;
    servidor.access = LocalAccess::kServer;
    {
        const auto configurado = LocalServer::Process().Configure(servidor);
        EXPECT_NE(Fallo(memoria, ruta, base), "");
        EXPECT_EQ(base.intentos, 2);
        EXPECT_NE(Fallo(memoria, ruta, base), "");
        EXPECT_EQ(base.intentos, 2);
    }
    // Back to the embedded engine, and the route changes again while a try runs: what it
    // met is not kept.
    LocalServer::Handle otra;
    auto cambia = [&] {
        otra = LocalServer::Process().Configure(servidor);
        return base.Abrir();
    };
    EXPECT_THROW(memoria.Attach(ruta, cambia), DbError);
    EXPECT_EQ(base.intentos, 3);
    EXPECT_NE(Fallo(memoria, ruta, base), "");
    EXPECT_EQ(base.intentos, 4);
}

}  // namespace
}  // namespace vivi::db
