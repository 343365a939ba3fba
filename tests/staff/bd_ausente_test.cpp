// Logins to a database of the product's list that cannot be opened: its file missing, or
// its server not answering. Each costs the engine one attach every few seconds however
// many are sent, and they count against their address as guesses do.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/db/fb_client.h"
#include "core/db/open_failures.h"
#include "staff/staff_test_util.h"
#include "support/servidor_mudo.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAusente = "Hotel Perdido";
const std::string kBloqueada =
    "Demasiados intentos de login fallidos. Vuelva a intentarlo dentro de 1 minuto.";

struct Respuesta {
    long codigo = 0;
    std::string error;
    Clock::duration tiempo{};
};

Respuesta Entrar(StaffFixture& web, std::string& sesion, std::string_view descripcion) {
    const auto inicio = Clock::now();
    const auto r = web.CallIn(sesion, "LoginBDString",
                              {std::string(descripcion), "", "recepcion", "Recepción1", ""},
                              StaffFixture::kUsuarioApp);
    Respuesta respuesta{-2, r.body, Clock::now() - inicio};
    if (r.status == 200) {
        respuesta.codigo = r.Result(1);
        respuesta.error = r.Result(0);
    }
    return respuesta;
}

// n logins at once, each in a new session, from the fixture's address.
std::vector<Respuesta> ALaVez(StaffFixture& web, int n, std::string_view descripcion) {
    std::vector<Respuesta> respuestas(n);
    std::vector<std::thread> hilos;
    for (int i = 0; i < n; ++i) {
        hilos.emplace_back([&, i] {
            std::string sesion;
            respuestas[i] = Entrar(web, sesion, descripcion);
        });
    }
    for (auto& h : hilos) h.join();
    return respuestas;
}

// The engine's words in the lines that say a database did not open, since `desde` lines.
std::vector<std::string> NoAbiertas(const StaffFixture& web, std::size_t desde) {
    std::vector<std::string> lineas;
    for (const auto& l : Desde(web.LogMessages(), desde)) {
        if (l.rfind("Error abriendo BD ", 0) == 0) lineas.push_back(l);
    }
    return lineas;
}

// Starts the service (with its 8 workers) listing the fixture's hotel and kAusente, whose
// database is `servidor` and `ruta` as a list entry gives them.
void ConAusente(StaffFixture& web, const std::string& servidor, const std::string& ruta) {
    web.Workers(8);
    web.SetListaBD({web.EntradaHotel(StaffFixture::kHotel),
                    CommaTextJoin({std::string(kAusente), servidor, ruta})});
    web.Start();
}

// The first login to kAusente, which fails with the database's error; `linea` gets the one
// line that says so.
Respuesta PrimerFallo(StaffFixture& web, std::string& linea) {
    const std::size_t antes = web.LogMessages().size();
    std::string sesion;
    const Respuesta primera = Entrar(web, sesion, kAusente);
    EXPECT_EQ(primera.codigo, -1) << primera.error;
    const auto lineas = NoAbiertas(web, antes);
    EXPECT_EQ(lineas.size(), 1u);
    if (!lineas.empty()) linea = lineas[0];
    return primera;
}

// Each login at once answered quickly with the first one's error, and its line the same.
void AnsweredAtOnceWith(const std::vector<Respuesta>& respuestas, const Respuesta& primera,
                        const std::vector<std::string>& lineas, const std::string& linea) {
    for (const auto& r : respuestas) {
        EXPECT_EQ(r.codigo, -1);
        EXPECT_EQ(r.error, primera.error);
        EXPECT_LT(r.tiempo, std::chrono::seconds(3));
    }
    EXPECT_EQ(lineas.size(), respuestas.size());
    for (const auto& l : lineas) EXPECT_EQ(l, linea);
}

// A hotel whose file is gone, logged in to by many devices at once: one attach reaches the
// engine, the others answer at once with its failure; once the file is back, logins get in
// within the few seconds the failure is remembered.
TEST(BDAusente, LoginsAtOnceCostOneAttachAndTheFileIsServedOnceItAppears) {
    StaffFixture web;
    const auto ruta = web.data_folder() / "perdido.fdb";
    ConAusente(web, "0.0.0.0", ruta.string());
    std::string linea;
    const Respuesta primera = PrimerFallo(web, linea);
    ASSERT_FALSE(linea.empty());

    const std::size_t antes = web.LogMessages().size();
    const auto errores = db::fb::ErrorsSoFar();
    const auto respuestas = ALaVez(web, 16, kAusente);
    // The failure is remembered for longer than the burst lasts: no attach at all, or
    // one if the machine is so slow that its time ran out.
    EXPECT_LE(db::fb::ErrorsSoFar() - errores, 1u);
    AnsweredAtOnceWith(respuestas, primera, NoAbiertas(web, antes), linea);

    // From another address, a few times a second: this one has spent 17 of its 20 failures.
    web.CallFrom("127.0.0.2");
    std::filesystem::copy_file(web.database(), ruta);
    const auto aparece = Clock::now();
    Respuesta ultima;
    for (int i = 0; i < 15 && ultima.codigo != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string nueva;
        ultima = Entrar(web, nueva, kAusente);
    }
    EXPECT_EQ(ultima.codigo, 0) << ultima.error;
    EXPECT_LT(Clock::now() - aparece, db::OpenFailures::kMemory + std::chrono::seconds(3));
}

// Logins to it from one address are limited as wrong passwords are, by the address's count:
// after 20 the address is refused at once for a while, its right logins to other hotels
// too; the name itself keeps its count, and other addresses are not affected.
TEST(BDAusente, FailingLoginsFromOneAddressAreLimitedAsGuessesAre) {
    StaffFixture web;
    ConAusente(web, "0.0.0.0", (web.data_folder() / "perdido.fdb").string());
    std::string linea;
    const Respuesta primera = PrimerFallo(web, linea);
    std::string sesion;
    for (int i = 1; i < 20; ++i) {
        const Respuesta r = Entrar(web, sesion, kAusente);
        ASSERT_EQ(r.error, primera.error) << "login " << i;
    }
    EXPECT_EQ(Entrar(web, sesion, kAusente).error, kBloqueada);
    EXPECT_EQ(Entrar(web, sesion, StaffFixture::kHotel).error, kBloqueada);
    EXPECT_TRUE(Contiene(web.LogMessages(),
                         "Vestora Mobile. Logins desde 127.0.0.1 bloqueados 1 minuto tras "
                         "varios intentos fallidos."));

    web.CallFrom("127.0.0.2");
    std::string otra;
    EXPECT_EQ(Entrar(web, otra, StaffFixture::kHotel).codigo, 0);
    EXPECT_EQ(Entrar(web, otra, kAusente).error, primera.error);
}

// The list names a hotel on a server that takes connections and never answers: the first
// login waits out the connect timeout, and those after it are answered at once instead of
// each holding a worker as long.
TEST(BDAusente, AServerThatNeverAnswersHoldsOneLoginNotEach) {
    ServidorMudo mudo;
    StaffFixture web;
    ConAusente(web, "127.0.0.1/" + std::to_string(mudo.puerto()), "/srv/hotel.fdb");
    std::string linea;
    const Respuesta primera = PrimerFallo(web, linea);
    ASSERT_FALSE(linea.empty());
    ASSERT_EQ(mudo.Recibidas(), 1);

    const std::size_t antes = web.LogMessages().size();
    const auto respuestas = ALaVez(web, 16, kAusente);
    EXPECT_LE(mudo.Recibidas(), 2);
    AnsweredAtOnceWith(respuestas, primera, NoAbiertas(web, antes), linea);
}

}  // namespace
}  // namespace vivi::test
