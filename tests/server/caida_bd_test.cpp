// The hotel database reached over TCP goes away in the middle of calls (its server stopped,
// then started again): calls answer in their own failure form, the log says why, no half
// reservation is left, and once the server is back the running service answers again,
// with its threads and attachments back at their level.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/open_failures.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/rele_tcp.h"
#include "support/test_db.h"
#include "support/web_fixture.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"

namespace vivi {
namespace {

using test::DiaFuturo;
using test::Hilos;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EsperarA;

const std::string kErrorGuardar(webres::kErrorGuardarReserva);




class CaidaBDHotel : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_FIREBIRD();
        bd_ = carpeta_bd_.Copia(carpeta_.BDHotel(), "hotel.fdb");
        rele_.emplace(test::kPuertoServidorFirebird);

        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD",
                             "localhost/" + std::to_string(rele_->puerto()) + ":" + bd_.string());
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(EsperarA([this] { return Llamar("Nada").status != 0; }, 60s))
            << "the service did not start";
    }

    // `origen`: the loopback address the call comes from (127.0.0.1 when empty).
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& sesion = "",
                               const std::string& args = "", const std::string& origen = "") {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                    "/cloud/service/TVivizodOvo/" + metodo + "/" + args,
                             .user = "web",
                             .timeout_ms = 20000,
                             .local_address = origen};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }
    static std::string Sesion(const test::HttpsResponse& r) {
        const auto it = r.headers.find("pragma");
        if (it == r.headers.end()) return "";
        return it->second.substr(10, it->second.find(',') - 10);
    }
    // Two nights from `dia` days ahead.
    static std::string Reserva(int dia) {
        test::Det d;
        d.entrada = DiaFuturo(dia);
        d.salida = DiaFuturo(dia + 2);
        return test::EncodeSegment(test::Cab().Texto()) + "//" +
               test::EncodeSegment(test::Lista({d})) + "/";
    }
    // The answer of a save: its text, or the status and body of an error reply.
    std::string Guardar(const std::string& sesion, int dia = 40, const std::string& origen = "") {
        const auto r = Llamar("GuardarReserva", sesion, Reserva(dia), origen);
        const auto json = http::Json::parse(r.body, nullptr, false);
        if (r.status == 200 && json.is_object() && json.contains("result"))
            return json["result"][0].get<std::string>();
        return "<" + std::to_string(r.status) + "> " + r.body;
    }

    // Straight to the server, past the relay.
    long long Numero(std::string_view sql) {
        db::ConnectParams p;
        p.database = "localhost:" + bd_.string();
        p.password = "qeltravin";
        auto att = db::Attachment::Attach(p);
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(sql);
        q.Open();
        return q.FieldByIndex(0).AsInt64();
    }
    long long Conexiones() {
        return Numero(
            "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
            "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }

    test::CarpetaServicio carpeta_;
    test::CarpetaServidorFirebird carpeta_bd_;
    fs::path bd_;
    int puerto_ = 0;
    std::optional<test::ReleTcp> rele_;
    std::optional<test::Proceso> proceso_;
};

// A header without a line, or a locator answered without its one line.
constexpr std::string_view kCabecerasSinLineas =
    "SELECT COUNT(*) FROM RESERVA_PROVISIONAL R WHERE NOT EXISTS (SELECT 1 FROM "
    "DETALLERESERVA_PROVISIONAL D WHERE D.RESERVAPROV_=R.RESERVAPROV_)";
constexpr std::string_view kLineasWeb =
    "SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R "
    "ON R.RESERVAPROV_=D.RESERVAPROV_ WHERE R.LOCALIZADOR_ IS NOT NULL AND R.RESERVAPROV_>1";
constexpr std::string_view kCabecerasWeb =
    "SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_>1";

TEST_F(CaidaBDHotel, CallsFailInTheirOwnFormWhileItIsAwayAndWorkAgainWhenItIsBack) {
    const std::string fechas = DiaFuturo(40) + "/" + DiaFuturo(42) + "/";
    const std::string sesion = Sesion(Llamar("Nada"));
    // Warm-up: the pool holds what these calls use before the level is taken.
    ASSERT_EQ(Llamar("GetPaisesJSON", sesion).status, 200);
    ASSERT_EQ(Llamar("GetHabitacionesLibres", sesion, fechas).status, 200);
    ASSERT_EQ(Guardar(sesion).size(), 16u);
    const int hilos = Hilos(proceso_->pid());
    const long long conexiones = Conexiones();
    const long long cabeceras_antes = Numero(kCabecerasWeb);

    // Saves keep coming from another engine while the server goes away under them.
    std::atomic<bool> fin{false};
    std::mutex mu;
    std::vector<std::string> respuestas;
    // Each of its saves takes other nights, so however many it makes, rooms stay free. It
    // calls from an address of its own: its lines, as many as a fast build makes, count
    // against that address's share of the log, not against the one whose line is looked for
    // below.
    std::thread motor([&] {
        constexpr const char* kOtroMotor = "127.0.0.2";
        std::string s = Sesion(Llamar("Nada", "", "", kOtroMotor));
        for (int dia = 50; !fin.load(); dia += 2) {
            std::string r = Guardar(s, dia, kOtroMotor);
            std::lock_guard lock(mu);
            respuestas.push_back(std::move(r));
        }
    });
    std::this_thread::sleep_for(300ms);
    rele_->Cortar();

    const auto paises = Llamar("GetPaisesJSON", sesion);
    EXPECT_EQ(paises.status, 500) << paises.body;
    EXPECT_TRUE(http::Json::parse(paises.body, nullptr, false).contains("error")) << paises.body;
    const auto libres = Llamar("GetHabitacionesLibres", sesion, fechas);
    EXPECT_EQ(libres.status, 500) << libres.body;
    EXPECT_TRUE(http::Json::parse(libres.body, nullptr, false).contains("error")) << libres.body;
    EXPECT_EQ(Guardar(sesion), kErrorGuardar);
    std::this_thread::sleep_for(300ms);
    fin = true;
    motor.join();

    rele_->Reanudar();
    // The calls get fresh attachments with no restart: once the few seconds in which the
    // database's failure to open is answered from memory have passed, no failed call first.
    std::this_thread::sleep_for(db::OpenFailures::kMemory);
    EXPECT_EQ(Llamar("GetPaisesJSON", sesion).status, 200);
    EXPECT_EQ(Llamar("GetHabitacionesLibres", sesion, fechas).status, 200);
    EXPECT_EQ(Guardar(sesion).size(), 16u);

    // Every save was answered with a locator or the save's own error, and the database
    // holds exactly the answered ones, each whole.
    size_t guardadas = 2;  // the warm-up's and the one after the return
    for (const auto& r : respuestas) {
        if (r == kErrorGuardar) continue;
        EXPECT_EQ(r.size(), 16u) << r;
        ++guardadas;
    }
    // One save may be in doubt: its commit reached the server just before the cut and its
    // answer was lost with the connection, so the engine was told it failed. No other save
    // can be (the engine saves one at a time, and later ones find the server gone).
    const long long guardadas_bd = Numero(kCabecerasWeb) - cabeceras_antes + 1;
    EXPECT_EQ(Numero(kCabecerasSinLineas), 0);
    EXPECT_GE(guardadas_bd, static_cast<long long>(guardadas));
    EXPECT_LE(guardadas_bd, static_cast<long long>(guardadas) + 1);
    EXPECT_EQ(Numero(kLineasWeb), guardadas_bd);

    const std::string log = carpeta_.TextoLog();
    EXPECT_NE(log.find("No se ha podido guardar la reserva"), std::string::npos) << log;

    EXPECT_TRUE(EsperarA([&] { return Hilos(proceso_->pid()) <= hilos; }, 15s))
        << Hilos(proceso_->pid()) << " threads, " << hilos << " before";
    EXPECT_TRUE(EsperarA([&] { return Conexiones() <= conexiones + 1; }, 15s))
        << Conexiones() << " attachments, " << conexiones << " before";
}

}  // namespace
}  // namespace vivi
