// The service's session events and call wrapper on the in-process server.
#include <gtest/gtest.h>

#include "support/carpeta_servicio.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/server.h"
#include "core/service/llamada.h"
#include "core/service/sesiones.h"
#include "core/service/tvivizodovo.h"
#include "core/service/vivizodovo_data.h"
#include "proceso.h"
#include "support/https_client.h"
#include "support/recording_logger.h"
#include "support/test_cert.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

// What the test methods saw of the session's connection; guarded as the sessions' calls
// run on several worker threads.
std::mutex g_mu;
// Kept as shared pointers so a test can still ask a connection whether it is open after its
// session has ended.
std::vector<std::shared_ptr<ConexionSesion>> g_conexiones;

// A method that uses the session's connection, as the web follow-ups may.
bool TieneConexion(http::CallContext& ctx) {
    // Null for the staff application's user, as the tests with VSMB and vsmb show; other users get
    // one that may not be open yet.
    auto c = ConexionVestoraBD(ctx.session);
    {
        std::lock_guard lock(g_mu);
        if (c) g_conexiones.push_back(c);
    }
    if (!c) return false;
    try {
        // BD() opens the connection when it is not open yet and throws runtime_error when it
        // cannot, as it does with an empty BD setting.
        c->BD();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// A method that never touches it, as the catalogue methods: says whether it is open.
bool ConexionAbierta(http::CallContext& ctx) {
    auto c = ConexionVestoraBD(ctx.session);
    // Connected() only reports, so this method never adds an attachment to the hotel database.
    return c && c->Connected();
}

int Falla(http::CallContext&) {
    throw std::runtime_error("fallo de prueba");
}

int Contar(http::CallContext& ctx) {
    // ListaConexiones belongs to the session's instance, so its size counts the calls of one
    // session: 1, then 2 with the same id, and 1 again in a new session.
    auto& lista = InstanciaDe(ctx).ListaConexiones;
    lista.push_back("x");
    return static_cast<int>(lista.size());
}

class Sesiones : public testing::Test {
  protected:
    // The 1 s inactivity and the 100 ms sweep let the timeout test end within seconds;
    // SesionesLargas passes 40 minutes instead.
    explicit Sesiones(std::chrono::milliseconds inactividad = 1s) {
        carpeta_.EscribirIni("DB Access", "BD", hotel_.string());
        const auto cert = test::MakeTestCert(carpeta_.Datos() / "Cert");
        ini_ = std::make_unique<ServiceSettings>(carpeta_.Datos());
        servicios_ = std::make_unique<ServiciosHotel>(log_, *ini_, std::nullopt);
        http::ServerSettings s;
        // Port 0 takes a free port, which Llamar reads back through port().
        s.port = 0;
        s.cert_file = cert.crt;
        s.key_file = cert.key;
        s.key_passphrase = [] { return std::string("vorpel"); };
        s.threads = 4;
        s.session_timeout = inactividad;
        s.sweep_interval = 100ms;
        servidor_ = std::make_unique<http::HttpsServer>(s);
        http::MethodTable m;
        m.Add("TieneConexion", &TieneConexion);
        m.Add("ConexionAbierta", &ConexionAbierta);
        m.Add("Falla", &Falla);
        m.Add("Contar", &Contar);
        servidor_->Publish(std::string(kClaseTVivizodOvo), std::move(m));
        // The hooks go in before Start, so every session and call in these tests passes through
        // the service's session events and call wrapper.
        servidor_->SetHooks(HooksServicio(log_, *ini_, EnvolturaLlamadas(*servicios_)));
        servidor_->Start();
    }
    ~Sesiones() override {
        // The shared list is emptied for the next test, after the server has stopped.
        servidor_->Stop();
        std::lock_guard lock(g_mu);
        g_conexiones.clear();
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& user = "",
                               const std::string& sesion = "") {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(servidor_->port()) +
                                    "/cloud/service/TVivizodOvo/" + metodo + "/",
                             .user = user};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }
    static std::string Sesion(const test::HttpsResponse& r) {
        const std::string& p = r.headers.at("pragma");
        return p.substr(10, p.find(',') - 10);
    }
    // Attachments to the hotel database other than the counting one.
    int AdjuntosHotel() const {
        // This opens an attachment of its own, which CURRENT_CONNECTION leaves out of the count;
        // MON$SYSTEM_FLAG = 0 leaves out the server's system attachments.
        auto at = db::Attachment::Attach(test::TestConnect(hotel_));
        db::Transaction tx(at);
        db::Query q(tx);
        q.Add("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS "
              "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
        q.Open();
        return q.get<int>("N");
    }
    bool Registrado(const std::string& texto) const {
        // Looks through every line written to the service log for the text anywhere in it.
        for (const auto& l : log_.service())
            if (l.texto.find(texto) != std::string::npos) return true;
        return false;
    }

    test::CarpetaServicio carpeta_;
    const std::filesystem::path hotel_ = carpeta_.BDHotel();
    test::RecordingLogger log_;
    std::unique_ptr<ServiceSettings> ini_;
    std::unique_ptr<ServiciosHotel> servicios_;
    std::unique_ptr<http::HttpsServer> servidor_;
};

TEST_F(Sesiones, StaffAppGetsNoConnectionAnyOtherUserGetsAnOpenOne) {
    // The staff user VSMB gets no connection, so no connection line is logged; lowercase vsmb is
    // another user and gets one.
    EXPECT_EQ(Llamar("TieneConexion", "VSMB").body, R"({"result":[false]})");
    EXPECT_FALSE(Registrado("Conexión establecida: "));
    EXPECT_EQ(Llamar("TieneConexion", "vsmb").body, R"({"result":[true]})");
    EXPECT_TRUE(Registrado("Conexión establecida: 127.0.0.1"));
    EXPECT_TRUE(Registrado("Abriendo conexión contra base de datos"));
}

TEST_F(Sesiones, ANewSessionAttachesNothingUntilACallUsesItsConnection) {
    const int antes = AdjuntosHotel();
    // A session opened by a call that does not need the database logs its connection but attaches
    // nothing.
    const auto a = Llamar("ConexionAbierta", "web");
    EXPECT_EQ(a.body, R"({"result":[false]})");
    EXPECT_TRUE(Registrado("Conexión establecida: 127.0.0.1"));
    EXPECT_FALSE(Registrado("Abriendo conexión contra base de datos"));
    EXPECT_EQ(AdjuntosHotel(), antes);

    const std::string id = Sesion(a);
    EXPECT_EQ(Llamar("TieneConexion", "web", id).body, R"({"result":[true]})");
    EXPECT_TRUE(Registrado("Abriendo conexión contra base de datos"));
    EXPECT_EQ(AdjuntosHotel(), antes + 1);
    // Once it has been opened, a method that only checks the connection sees it open.
    EXPECT_EQ(Llamar("ConexionAbierta", "web", id).body, R"({"result":[true]})");
    // Later calls reuse it.
    EXPECT_EQ(Llamar("TieneConexion", "web", id).body, R"({"result":[true]})");
    EXPECT_EQ(AdjuntosHotel(), antes + 1);
}

TEST_F(Sesiones, AnErrorInsideAMethodAnswers500AndIsLogged) {
    // The wrapper turns the exception into a 500 carrying its message and logs it.
    const auto r = Llamar("Falla");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"fallo de prueba"})");
    EXPECT_TRUE(Registrado("Error del servidor: fallo de prueba"));
}

TEST_F(Sesiones, TheSessionKeepsItsOwnInstance) {
    const auto a = Llamar("Contar", "web");
    const auto id = a.headers.at("pragma").substr(10, a.headers.at("pragma").find(',') - 10);
    EXPECT_EQ(a.body, R"({"result":[1]})");
    EXPECT_EQ(Llamar("Contar", "web", id).body, R"({"result":[2]})");
    EXPECT_EQ(Llamar("Contar", "web").body, R"({"result":[1]})");
}

TEST_F(Sesiones, ASessionThatTimesOutClosesItsConnection) {
    // One call leaves exactly one connection in g_conexiones, and it is kept alive after its
    // session is swept.
    ASSERT_EQ(Llamar("TieneConexion", "web").body, R"({"result":[true]})");
    std::shared_ptr<ConexionSesion> c;
    {
        std::lock_guard lock(g_mu);
        ASSERT_EQ(g_conexiones.size(), 1u);
        c = g_conexiones.front();
    }
    // Nothing calls again, so the sweep ends the session after 1 s, and the connection then
    // closes.
    EXPECT_TRUE(test::EsperarA([&] { return servidor_->session_count() == 0; }, 10s));
    EXPECT_TRUE(test::EsperarA([&] { return !c->Connected(); }, 5s));
}

// Sessions that outlive a pause however slow the machine.
class SesionesLargas : public Sesiones {
  protected:
    SesionesLargas() : Sesiones(std::chrono::minutes(40)) {}
};

TEST_F(SesionesLargas, APauseLetsGoOfTheSessionsConnectionAndTheNextCallOpensItAgain) {
    const int antes = AdjuntosHotel();
    const auto a = Llamar("TieneConexion", "web");
    ASSERT_EQ(a.body, R"({"result":[true]})");
    const std::string id = Sesion(a);
    ASSERT_EQ(AdjuntosHotel(), antes + 1);

    // Pause lets go of the attachment but not the session: the next call keeps the same id and
    // finds the connection closed until a method uses it.
    servidor_->Pause();
    EXPECT_EQ(AdjuntosHotel(), antes);
    servidor_->Start();
    const auto b = Llamar("ConexionAbierta", "web", id);
    EXPECT_EQ(b.body, R"({"result":[false]})");
    EXPECT_EQ(Sesion(b), id);
    EXPECT_EQ(Llamar("TieneConexion", "web", id).body, R"({"result":[true]})");
    EXPECT_EQ(AdjuntosHotel(), antes + 1);
}

TEST_F(Sesiones, WithoutBDTheSessionStillWorksAndTheFailureIsLogged) {
    // With BD emptied, opening fails: the method answers false and the session carries on.
    carpeta_.EscribirIni("DB Access", "BD", "");
    EXPECT_EQ(Llamar("TieneConexion", "web").body, R"({"result":[false]})");
    EXPECT_TRUE(Registrado("Error abriendo conexión contra base de datos: "));
}

// A flood of refused sessions writes one line per address (and minute).
TEST_F(Sesiones, RefusedSessionsAreLoggedOncePerAddressAndReason) {
    // No wrapper and no server here: the hooks are called directly, three times for each address.
    const auto hooks = HooksServicio(log_, *ini_, nullptr);
    for (int i = 0; i < 3; ++i) {
        hooks.on_session_refused("10.0.0.1", http::SessionRefusal::kTooManyNew);
        hooks.on_session_refused("10.0.0.2", http::SessionRefusal::kTooManyNew);
    }
    std::vector<test::RecordingLogger::Line> rechazos;
    for (const auto& l : log_.service())
        if (l.texto.starts_with("Sesión rechazada")) rechazos.push_back(l);
    // The repeats within the minute write nothing, which leaves one warning per address in the
    // order first seen.
    EXPECT_EQ(rechazos, (std::vector<test::RecordingLogger::Line>{
                            {kAviso, "Sesión rechazada por exceso de sesiones nuevas: 10.0.0.1"},
                            {kAviso, "Sesión rechazada por exceso de sesiones nuevas: 10.0.0.2"},
                        }));
}

// Calls answered busy write one line per group of addresses (and minute): the /64s of one
// /48 are one host.
TEST_F(Sesiones, CallsAnsweredBusyAreLoggedOncePerGroupOfAddresses) {
    const auto hooks = HooksServicio(log_, *ini_, nullptr);
    for (int i = 0; i < 3; ++i) {
        hooks.on_busy("10.0.0.1");
        // The IPv4-mapped form counts as the same address as 10.0.0.1.
        hooks.on_busy("::ffff:10.0.0.1");
        // i changes the fourth group, so these are three /64s of 2001:db8:99::/48, and they give
        // one line.
        hooks.on_busy("2001:db8:99:" + std::to_string(i) + "::1");
        // Here i changes only the last group, so all three addresses fall in one /48 as well.
        hooks.on_busy("2001:db8:98::" + std::to_string(i));
    }
    std::vector<test::RecordingLogger::Line> ocupado;
    for (const auto& l : log_.service())
        if (l.texto.starts_with("Llamada rechazada")) ocupado.push_back(l);
    EXPECT_EQ(ocupado, (std::vector<test::RecordingLogger::Line>{
                           {kAviso, "Llamada rechazada con el servidor ocupado: 10.0.0.1"},
                           {kAviso, "Llamada rechazada con el servidor ocupado: 2001:db8:99::/48"},
                           {kAviso, "Llamada rechazada con el servidor ocupado: 2001:db8:98::/48"},
                       }));
}

}  // namespace
}  // namespace vivi
