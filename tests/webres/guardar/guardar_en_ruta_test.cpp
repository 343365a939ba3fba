// A save sent as the framework's clients send a method that is not an update: a GET whose
// three records are path segments, up to the largest save the service accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "reservas_web.h"
#include "support/conexion_cruda.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/metodos_reservas.h"
#include "webres/records/mayor_guardado.h"

namespace vivi {
namespace {

constexpr std::size_t kLineas = kMaxHabitacionesReserva;
constexpr std::size_t kLimite = webres::kMayorLineaGuardarReserva;

std::string Euros(std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += "\xE2\x82\xAC";
    return t;
}

// The sample hotel with 256 more doubles, so that a save of the most lines one save books
// finds its rooms.
class GuardarEnRutaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::HoyUnoDeMayo();
        {
            auto att = web.Attach();
            db::Transaction tx(att);
            db::Query q(tx);
            q.Add(
                "INSERT INTO HABITACION (HABITACION_, TIPOHAB_, PLANTA, DISPONIBLE) "
                "VALUES (:H, 'DOB', 9, 'S')");
            for (int i = 0; i < kMaxHabitacionesReserva; ++i) {
                q.SetString("H", "9" + std::to_string(1000 + i));
                q.Execute();
            }
            tx.Commit();
        }
        http::MethodTable t;
        webres::RegistrarMetodosReservas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // The answer to a GET of `camino` (its request line "GET " + camino + " HTTP/1.1"),
    // sent by hand: libcurl sends no more than 128 KB of a request's head.
    std::string Pedir(const std::string& camino) {
        test::ConexionCruda conn(web.port());
        if (!conn.Saludar()) return "";
        conn.Escribir("GET " + camino + " HTTP/1.1\r\nHost: x\r\n" +
                      "Authorization: Basic d2ViOg==\r\nConnection: close\r\n\r\n");
        return conn.LeerRespuesta(std::chrono::seconds(20));
    }
    // The same for a line of exactly `bytes`: GuardarReserva with one argument.
    std::string LineaDe(std::size_t bytes) {
        const std::string camino = "/cloud/service/TVivizodOvo/GuardarReserva/";
        return Pedir(camino + std::string(bytes - 4 - camino.size() - 1 - 11, 'a') + "/");
    }

    test::WebFixture web;
};

// One line more than one save books, sent in its path, is refused by the method itself, for
// its size, storing nothing; the most lines it books are stored.
TEST_F(GuardarEnRutaTest, TheLargestSaveInItsPathIsStoredAndALargerOneRefusedByTheMethod) {
    const long long antes = test::Filas(web);
    const auto mas = web.Call("GuardarReserva", {test::Cab().Texto(), test::Cli().Texto(),
                                                 test::Lista(std::vector<test::Det>(kLineas + 1))});
    ASSERT_EQ(mas.status, 200) << mas.body.substr(0, 200);
    EXPECT_EQ(mas.Result(0).get<std::string>(), webres::kErrorGuardarReserva);
    EXPECT_EQ(test::Filas(web), antes);
    const auto log = web.LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "No se ha podido guardar la reserva. Error: Reserva demasiado grande: "
                        "más de 256 habitaciones."),
              log.end());

    const auto r = web.Call("GuardarReserva", {test::Cab().Texto(), test::Cli().Texto(),
                                               test::Lista(std::vector<test::Det>(kLineas))});
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(r.Result(0).get<std::string>(), "P202604200000002");
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=2"),
              kLineas);
}

// Every record at its widest, each text of characters that take the most once encoded, still
// reaches the method; the service takes a request line up to its limit, and past it answers
// with the limit.
TEST_F(GuardarEnRutaTest, TheWidestSaveReachesTheMethodAndALongerLineIsToldTheLimit) {
    const std::string entero = "-2147483648";
    const std::string importe = "-2,2250738585072014e-308";
    test::Cab cab{Euros(150), Euros(30), "2026-04-20", importe, entero, importe, Euros(4000)};
    test::Cli cli;
    cli.campos = {Euros(60), Euros(30),    "2020-01-02", Euros(100), Euros(100), Euros(100),
                  Euros(10), "1990-05-06", entero,       Euros(200), Euros(100), entero,
                  entero,    entero,       Euros(30),    Euros(30),  Euros(10),  Euros(100),
                  Euros(30), Euros(30),    "2029-12-31"};
    std::vector<std::string> campos = {Euros(10), Euros(10), "2026-05-20", "2026-05-21"};
    for (int i = 0; i < 7; ++i) campos.push_back("S");
    for (int i = 0; i < 4; ++i) campos.push_back(entero);
    for (int i = 0; i < 8; ++i) campos.push_back(importe);
    std::string detalles;
    for (int i = 0; i < kMaxHabitacionesReserva; ++i) detalles += "[" + test::Unir(campos) + "]";
    const std::string url = web.Url("GuardarReserva", {cab.Texto(), cli.Texto(), detalles});
    const std::string camino = url.substr(url.find("/cloud/"));
    ASSERT_GT(camino.size(), kLimite / 2);
    const std::string respuesta = Pedir(camino);
    EXPECT_TRUE(respuesta.starts_with("HTTP/1.1 200 ")) << respuesta.substr(0, 200);
    EXPECT_TRUE(
        respuesta.ends_with(R"({"result":[")" + std::string(webres::kErrorGuardarReserva) + "\"]}"))
        << respuesta.substr(0, 200);

    // At the limit the method has it (and its one argument is too few); past it, it does not.
    const std::string en = LineaDe(kLimite);
    EXPECT_TRUE(en.starts_with("HTTP/1.1 500 ")) << en.substr(0, 200);
    EXPECT_NE(en.find(R"({"error":"Missing)"), std::string::npos) << en.substr(0, 200);
    const std::string pasada = LineaDe(kLimite + 1);
    EXPECT_TRUE(pasada.starts_with("HTTP/1.1 414 ")) << pasada.substr(0, 200);
    EXPECT_TRUE(pasada.ends_with(R"({"error":"Request line too long: more than )" +
                                 std::to_string(kLimite) + R"( bytes"})"))
        << pasada;
}

}  // namespace
}  // namespace vivi
