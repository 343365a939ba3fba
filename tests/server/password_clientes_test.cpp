// The real program with a client password in its settings, called over HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/config/comma_text.h"
#include "core/ini/password_guardada.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/cliente_en_sesion.h"
#include "support/https_client.h"
#include "support/llamadas_continuas.h"
#include "support/product_db.h"
#include "support/ruta_local.h"

namespace vivi {
namespace {

using test::CarpetaServicio;
using test::EsperarA;
using test::HttpsCall;
using test::Proceso;

// Session-per-call calls of the booking engine against a table of 20.
constexpr int kLlamadasMotor = 10'000;

std::size_t Cuenta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

// Threads that call without pause from `direcciones` loopback addresses (127.0.0.2 on),
// each address on a connection of its own kept open, opening a new session on every call:
// as the staff app without the password, or with it as a booking engine that opens one
// per call. Counts the answers by status.
class Inundacion {
  public:
    Inundacion(int puerto, int direcciones, const std::string& password = "")
        : direcciones_(kHilos) {
        // Each thread its own connections: to its share of the addresses, or to one.
        for (int h = 0; h < kHilos; ++h) {
            for (int d = h % direcciones; d < direcciones; d += kHilos) {
                direcciones_[h].push_back(d);
                clientes_[h].push_back(std::make_unique<test::HttpsClient>());
            }
        }
        llamadas_.emplace(kHilos, [=, this](std::size_t h) {
            const std::size_t i = turnos_[h]++ % clientes_[h].size();
            const int d = direcciones_[h][i];
            test::HttpsRequest r;
            r.url = "https://127.0.0.1:" + std::to_string(puerto) +
                    "/cloud/service/TVivizodOvo/Conectado/";
            r.user = password.empty() ? "VSMB" : "web";
            r.password = password;
            r.local_address = "127.0.0." + std::to_string(2 + d);
            r.timeout_ms = 10000;
            const long status = clientes_[h][i]->Call(r).status;
            (status == 200 ? abiertas_ : status == 429 ? rechazadas_ : otras_)++;
            return std::to_string(status);
        });
    }
    int Abiertas() const { return abiertas_; }
    int Rechazadas() const { return rechazadas_; }
    int Otras() const { return otras_; }

  private:
    static constexpr int kHilos = 8;
    std::vector<std::vector<int>> direcciones_;
    std::array<std::vector<std::unique_ptr<test::HttpsClient>>, kHilos> clientes_;
    std::array<std::size_t, kHilos> turnos_{};
    std::atomic<int> abiertas_{0}, rechazadas_{0}, otras_{0};
    std::optional<test::LlamadasContinuas> llamadas_;  // last: stops first
};

class PasswordClientes : public testing::Test {
  protected:
    void SetUp() override {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd_.string());
        carpeta_.EscribirIni("Server", "PasswordClientes", CodificarPassword("pase del motor"));
    }
    void Arrancar() {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(
            EsperarA([&] { return Cuenta(carpeta_.TextoLog(), "Iniciando servicio") > 0; }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("Conectado", "VSMB", "").status != 0; }));
    }
    // The staff app's database list: the hotel database as "Hotel".
    void ConListaPersonal() const {
        const auto sistema = carpeta_.Datos() / "data" / "VESTORA.SISTEMA.FDB";
        std::filesystem::create_directories(sistema.parent_path());
        std::filesystem::copy_file(test::SampleSystemDb(), sistema);
        test::WriteDatabaseList(sistema, {CommaTextJoin({"Hotel", "0.0.0.0", bd_.string()})});
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& user,
                               const std::string& password, const std::string& sesion = "",
                               const std::string& desde = "") const {
        test::HttpsRequest r;
        r.local_address = desde;
        // From an IPv6 address, to the IPv6 loopback: the route that stands for a host's
        // range leads there.
        r.url = std::string(desde.find(':') == std::string::npos ? "https://127.0.0.1:"
                                                                 : "https://[::1]:") +
                std::to_string(puerto_) + "/cloud/service/TVivizodOvo/" + metodo + "/";
        r.user = user;
        r.password = password;
        r.timeout_ms = 10000;
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return HttpsCall(r);
    }
    // The staff app's own sequence: the list of databases, then the login once the user
    // has chosen, while `esperar` holds.
    test::HttpsResponse LoginPersonal(const std::function<bool()>& esperar) const {
        const std::string id = Sesion(Llamar("GetListaBD", "VSMB", ""));
        if (id.empty()) return {};
        EXPECT_TRUE(EsperarA(esperar, std::chrono::seconds(60)));
        return Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", id);
    }
    static std::string Sesion(const test::HttpsResponse& r) {
        const auto it = r.headers.find("pragma");
        if (it == r.headers.end()) return "";
        const auto ini = it->second.find("dssession=") + 10;
        return it->second.substr(ini, it->second.find(',', ini) - ini);
    }

    CarpetaServicio carpeta_;
    const std::filesystem::path bd_ = carpeta_.BDHotel();
    int puerto_ = 0;
    std::optional<Proceso> proceso_;
};

TEST_F(PasswordClientes, OnlyTheBookingEngineWithThePasswordAndTheStaffAppGetIn) {
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const std::string conexion = "Conexi\xF3n establecida: ";
    const std::string rechazo =
        "Petici\xF3n rechazada sin la contrase\xF1"
        "a de cliente: 127.0.0.1";
    const auto conexiones = Cuenta(carpeta_.TextoLog(), conexion);
    struct Caso {
        const char* llamada;
        const char* user;
        const char* password;
        long status;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"GetRegimenesJSON", "", "", 401},
             {"GetRegimenesJSON", "web", "", 401},
             {"GetRegimenesJSON", "web", "pase del", 401},
             {"GetDatosCliente/1", "VSMB", "", 401},
             {"AnularReservaWeb/R0000001/prueba", "VSMB", "", 401},
             {"GetListaBD", "VSMB", "", 200},
             {"GetRegimenesJSON", "web", "pase del motor", 200},
         }) {
        const std::string que = std::string(c.llamada) + " " + c.user + ":" + c.password;
        auto r = Llamar(c.llamada, c.user, c.password);
        EXPECT_EQ(r.status, c.status) << que << ": " << r.body;
        if (c.status == 401) {
            EXPECT_EQ(r.headers["www-authenticate"], "Basic realm=\"VivizodOvo\"") << que;
            EXPECT_FALSE(r.headers.contains("pragma")) << que;
        } else {
            EXPECT_FALSE(r.headers["pragma"].empty()) << que;
            EXPECT_TRUE(r.body.starts_with("{\"result\"")) << que << ": " << r.body;
        }
    }
    // The one session that opened a database connection is the booking engine's with
    // the password; the five refusals from this address made one log line.
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), conexion), conexiones + 1) << carpeta_.TextoLog();
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), rechazo), 1u) << carpeta_.TextoLog();
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Error del servidor"), 0u) << carpeta_.TextoLog();
}

// A client that opens a session on every call, as the staff app and without the password,
// ends no session that has proven itself: neither the booking engine's, opened with the
// password, nor the staff app's once its user has logged in.
TEST_F(PasswordClientes, AFloodOfNewSessionsLeavesTheProvenOnesWorking) {
    // A table of 100, so that the flood needs fewer calls to overrun it; its address may
    // open them all (the limit per minute is another test's).
    carpeta_.EscribirIni("Server", "MaxSesiones", "100");
    carpeta_.EscribirIni("Server", "MaxSesionesSinPasswordPorMinutoIP", "100000");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const auto web = Llamar("GetRegimenesJSON", "web", "pase del motor");
    ASSERT_EQ(web.status, 200) << web.body;
    const std::string idWeb = Sesion(web);
    const std::string idStaff = Sesion(Llamar("GetListaBD", "VSMB", ""));
    ASSERT_FALSE(idStaff.empty());
    const auto login = Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", idStaff);
    ASSERT_EQ(login.body, R"({"result":["x",0]})");

    // 960 new sessions, more than the address's share of the sessions used once (800 of
    // the 1,600 beside a table of 100), from 8 clients at once.
    constexpr int kClientes = 8, kLlamadas = 120;
    std::vector<std::vector<test::HttpsResponse>> respuestas(kClientes);
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c) {
        clientes.emplace_back([&, c] {
            for (int i = 0; i < kLlamadas; ++i)
                respuestas[c].push_back(Llamar("Conectado", "VSMB", ""));
        });
    }
    for (auto& t : clientes) t.join();
    for (const auto& rs : respuestas)
        for (const auto& r : rs) ASSERT_EQ(r.body, R"({"result":[true]})");

    // The flood's own first sessions made room for its last ones.
    EXPECT_EQ(Llamar("Conectado", "VSMB", "", Sesion(respuestas[0][0])).status, 403);
    const auto staff = Llamar("GetConfiguracionVestora/x", "VSMB", "", idStaff);
    EXPECT_EQ(staff.status, 200) << staff.body;
    EXPECT_EQ(Sesion(staff), idStaff);
    EXPECT_TRUE(staff.body.starts_with(R"({"result":["x",)")) << staff.body;
    const auto web2 = Llamar("GetRegimenesJSON", "web", "pase del motor", idWeb);
    EXPECT_EQ(web2.status, 200) << web2.body;
    EXPECT_EQ(Sesion(web2), idWeb);
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Sesi\xF3n rechazada"), 0u);
}

// Calls asked flat out, each kind from an address of its own on 4 kept connections, by
// clients with neither the password nor a login, with and without the password in the
// settings: the log takes each address's share of lines for the minute and no more,
// whatever the lines' level, session lines included (each call writes a 500-byte line
// otherwise: 35 to 66 MB a minute from one address). A session of the same address that
// has logged in still has its errors and traces written.
class FloodsUnproven : public PasswordClientes, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PasswordClientes::SetUp();
        if (!ConPassword()) carpeta_.EscribirIni("Server", "PasswordClientes", "");
    }
    static bool ConPassword() { return GetParam(); }
};

TEST_P(FloodsUnproven, WriteAMinutesShareOfLinesPerAddress) {
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    struct Caso {
        const char* que;
        const char* llamada;
        const char* desde;
        const char* user;
        bool nuevaSesion;  // a new session on every call
    };
    std::vector<Caso> casos = {
        {"the database list (information)", "GetListaBD", "127.0.0.1", "VSMB", false},
        {"a staff method without a login (error)", "GetHabitacionesGobernantaJSON", "127.0.0.2",
         "VSMB", false},
        {"a wrong number of arguments (server error)", "GetListaBD/de/mas", "127.0.0.3", "VSMB",
         false},
        {"a login to a database not in the list (error)", "LoginBDString/Otra/0/admin/admin/x",
         "127.0.0.4", "VSMB", false},
    };
    // Only a client without the password opens sessions that write their connection: with
    // one asked, such a client is refused.
    if (!ConPassword())
        casos.push_back({"a new session per call (\"Conexi\xF3n establecida\")", "Conectado",
                         "127.0.0.5", "web", true});
    constexpr int kClientes = 4;
    constexpr auto kDuracion = std::chrono::seconds(30);
    const std::size_t antes = carpeta_.TextoLog().size();
    std::vector<std::atomic<int>> respondidas(casos.size());
    {
        const auto fin = std::chrono::steady_clock::now() + kDuracion;
        std::vector<std::jthread> clientes;
        for (std::size_t c = 0; c < casos.size(); ++c) {
            for (int i = 0; i < kClientes; ++i) {
                clientes.emplace_back([&, c] {
                    const Caso& caso = casos[c];
                    test::HttpsClient conexion;
                    test::HttpsRequest r;
                    r.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                            "/cloud/service/TVivizodOvo/" + caso.llamada + "/";
                    r.user = caso.user;
                    r.local_address = caso.desde;
                    r.timeout_ms = 10000;
                    while (std::chrono::steady_clock::now() < fin) {
                        const auto respuesta = conexion.Call(r);
                        if (respuesta.status != 200 && respuesta.status != 500) continue;
                        ++respondidas[c];
                        if (!caso.nuevaSesion && r.headers.empty() && !Sesion(respuesta).empty())
                            r.headers.push_back("Pragma: dssession=" + Sesion(respuesta));
                    }
                });
            }
        }
    }
    const std::string log = carpeta_.TextoLog();
    for (std::size_t c = 0; c < casos.size(); ++c)
        EXPECT_GE(respondidas[c].load(), 300) << casos[c].que << ": too few calls to tell a limit";
    // Five addresses' shares of 60 lines are 150 KB.
    EXPECT_LE(log.size() - antes, 256u * 1024) << log.substr(log.size() - 20 * 500);

    // Logged in at an address whose share is spent: its trace and its errors go out.
    const std::string id = Sesion(Llamar("GetListaBD", "VSMB", "", "", "127.0.0.2"));
    ASSERT_EQ(Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", id, "127.0.0.2").body,
              R"({"result":["x",0]})");
    const auto errores = Cuenta(carpeta_.TextoLog(), "Too many parameters");
    ASSERT_EQ(Llamar("GetListaBDTest", "VSMB", "", id, "127.0.0.2").status, 200);
    EXPECT_EQ(Llamar("GetListaBD/de/mas", "VSMB", "", id, "127.0.0.2").status, 500);
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Linea1"), 1u) << "a trace line, level 2";
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Too many parameters"), errores + 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, FloodsUnproven, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "WithThePassword" : "WithoutAPassword";
                         });

// Sessions kept busy: each on two connections of its own calling back to back, spread over
// `direcciones` loopback addresses (127.0.0.2 on), as the staff app without the password.
// With calls that wait for their turn, a session's next call is there before its last has
// ended. A session that the service ends (403) is opened again, as such a client would. A
// call is given up after 5 s, so that the flood stops soon.
class InundacionOcupada {
  public:
    InundacionOcupada(int puerto, int direcciones, int sesiones, const std::string& llamada,
                      const std::string& user)
        : sesiones_(static_cast<std::size_t>(sesiones)) {
        for (int i = 0; i < sesiones; ++i) {
            Sesion& s = sesiones_[static_cast<std::size_t>(i)];
            s.desde = "127.0.0." + std::to_string(2 + i % direcciones);
            for (int c = 0; c < 2; ++c) {
                hilos_.emplace_back([=, this, &s](std::stop_token parar) {
                    Llamar(parar, s, c == 0, puerto, llamada, user);
                });
            }
        }
    }
    ~InundacionOcupada() {
        for (auto& h : hilos_) h.request_stop();
    }
    // Sessions opened, and calls answered that their sessions had ended (403).
    int Abiertas() const { return abiertas_; }
    int Caducadas() const { return caducadas_; }

  private:
    struct Sesion {
        std::string desde;
        std::mutex mu;
        std::string id;  // "" while it has none
    };
    // The first connection opens the session, the second waits for it.
    void Llamar(const std::stop_token& parar, Sesion& s, bool abre, int puerto,
                const std::string& llamada, const std::string& user) {
        test::HttpsClient conexion;
        while (!parar.stop_requested()) {
            std::string id;
            {
                std::lock_guard lock(s.mu);
                id = s.id;
            }
            if (id.empty() && !abre) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            test::HttpsRequest r;
            r.url = "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/" +
                    llamada + "/";
            r.user = user;
            r.local_address = s.desde;
            r.timeout_ms = 5000;
            if (!id.empty()) r.headers.push_back("Pragma: dssession=" + id);
            const auto respuesta = conexion.Call(r);
            std::lock_guard lock(s.mu);
            if (respuesta.status == 200 && id.empty()) {
                ++abiertas_;
                s.id = test::SesionDe(respuesta);
            } else if (respuesta.status == 403) {
                ++caducadas_;
                if (s.id == id) s.id.clear();
            }
        }
    }

    std::vector<Sesion> sesiones_;
    std::atomic<int> abiertas_{0}, caducadas_{0};
    std::vector<std::jthread> hilos_;  // last: stops first
};

// The issue's flood in small: one address, or 40, keeps more sessions busy than the table
// holds, with and without the client password in the settings. Beside it a booking engine
// calls every 0.2 s on one kept session, and a staff device opens a session with the list
// of databases and logs in a second later, again and again: the engine's session never
// expires, and every login succeeds. The flood's sessions beyond its kept places wait
// among the sessions used once.
class FloodsKeptBusy : public PasswordClientes,
                       public testing::WithParamInterface<std::tuple<bool, int>> {
  protected:
    void SetUp() override {
        PasswordClientes::SetUp();
        if (!ConPassword()) carpeta_.EscribirIni("Server", "PasswordClientes", "");
    }
    static bool ConPassword() { return std::get<0>(GetParam()); }
    static int Direcciones() { return std::get<1>(GetParam()); }
};

// A method of the staff app that takes the booking lock, called without a login: it fails
// at once, but waits for the threads of such methods first, as a save does. The flood's
// sessions are busy while their calls wait there, and the workers that read and run the
// other calls stay free for the engine and the device (a flood that holds every worker is
// another matter: many addresses then share them).
constexpr const char* kLlamadaOcupada = "AltaClienteMobile/x/y";

TEST_P(FloodsKeptBusy, LeaveTheBookingEngineAndTheStaffLoginsAlone) {
    // A table of 40, or of 2 sessions per flooding address, and 8 more in the flood.
    const int tabla = std::max(40, 2 * Direcciones());
    const int sesiones = tabla + 8;
    carpeta_.EscribirIni("Server", "MaxSesiones", std::to_string(tabla));
    // No limit per address, so that the flood reaches the table.
    carpeta_.EscribirIni("Server", "MaxSesionesSinPasswordPorMinutoIP", "100000000");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const std::string password = ConPassword() ? "pase del motor" : "";
    InundacionOcupada inundacion(puerto_, Direcciones(), sesiones, kLlamadaOcupada, "VSMB");
    // Every session of the flood has had its first answer: the table is full.
    ASSERT_TRUE(EsperarA([&] { return inundacion.Abiertas() + inundacion.Caducadas() >= sesiones; },
                         std::chrono::seconds(60)));

    std::atomic<int> llamadas{0};
    std::mutex mu;
    std::vector<std::string> fallos;
    {
        std::jthread motor([&](std::stop_token parar) {
            std::string id;
            while (!parar.stop_requested()) {
                const auto r = Llamar("GetRegimenesJSON", "web", password, id, "127.0.0.100");
                ++llamadas;
                if (r.status != 200 || (!id.empty() && Sesion(r) != id)) {
                    std::lock_guard lock(mu);
                    fallos.push_back("engine: " + std::to_string(r.status) + " " + r.body +
                                     r.error);
                }
                if (id.empty()) id = Sesion(r);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        for (int i = 0; i < 5; ++i) {
            const std::string sesion = Sesion(Llamar("GetListaBD", "VSMB", "", "", "127.0.0.101"));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto login =
                Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", sesion, "127.0.0.101");
            if (login.body != R"({"result":["x",0]})") {
                std::lock_guard lock(mu);
                fallos.push_back("login " + std::to_string(i) + ": " +
                                 std::to_string(login.status) + " " + login.body + login.error);
            }
        }
    }
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " failures, first: " << fallos.front();
    EXPECT_GE(llamadas.load(), 10);
    // The sessions used once beside the table hold the flood's extra sessions: none ended.
    EXPECT_EQ(inundacion.Caducadas(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, FloodsKeptBusy,
                         testing::Combine(testing::Bool(), testing::Values(1, 40)),
                         [](const testing::TestParamInfo<std::tuple<bool, int>>& p) {
                             return std::string(std::get<0>(p.param) ? "WithThePassword"
                                                                     : "WithoutAPassword") +
                                    "From" + std::to_string(std::get<1>(p.param)) +
                                    (std::get<1>(p.param) == 1 ? "Address" : "Addresses");
                         });

// Guessing the password from one address at full speed: after a few wrong ones that
// address gets 401 without a check, even with the right password, and the log one line
// for the window; the booking engine at another address is served throughout.
TEST_F(PasswordClientes, GuessesFromOneAddressLockItOutAndNobodyElse) {
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const auto antes = carpeta_.TextoLog().size();
    constexpr int kHilos = 8, kIntentos = 25;
    std::vector<std::vector<long>> estados(kHilos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&, h] {
            for (int i = 0; i < kIntentos; ++i)
                estados[h].push_back(
                    Llamar("Conectado", "web", "pase " + std::to_string(i), "", "127.0.0.2")
                        .status);
        });
    }
    std::vector<long> motor;
    for (int i = 0; i < 10; ++i)
        motor.push_back(Llamar("Conectado", "web", "pase del motor").status);
    for (auto& t : hilos) t.join();
    for (const auto& es : estados)
        for (long e : es) ASSERT_EQ(e, 401);
    for (long e : motor) EXPECT_EQ(e, 200);
    EXPECT_EQ(Llamar("Conectado", "web", "pase del motor", "", "127.0.0.2").status, 401);
    EXPECT_EQ(Llamar("Conectado", "VSMB", "", "", "127.0.0.2").status, 200);

    const std::string log = carpeta_.TextoLog().substr(antes);
    EXPECT_EQ(Cuenta(log,
                     "Contrase\xF1"
                     "a de cliente desde 127.0.0.2 bloqueada 1 minuto tras varios intentos "
                     "fallidos."),
              1u)
        << log;
    EXPECT_LE(Cuenta(log, "127.0.0.2"), 2u) << log;
}

// The staff app logs in beside sessions opened without the password as fast as the service
// answers, from one address and from 128: between its list of databases and its login the
// flood opens two tables' worth, and displaces its own sessions instead of the app's.
TEST_F(PasswordClientes, TheStaffAppLogsInBesideAFloodOfSessionsWithoutThePassword) {
    // A table of a few sessions per flooding address, as the default holds for 128.
    constexpr int kTabla = 400;
    carpeta_.EscribirIni("Server", "MaxSesiones", std::to_string(kTabla));
    // No limit per address, so that the flood reaches the table.
    carpeta_.EscribirIni("Server", "MaxSesionesSinPasswordPorMinutoIP", "100000000");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    for (const int direcciones : {1, 128}) {
        Inundacion inundacion(puerto_, direcciones);
        ASSERT_TRUE(EsperarA([&] { return inundacion.Abiertas() >= kTabla; }));
        for (int i = 0; i < 5; ++i) {
            const int antes = inundacion.Abiertas();
            const auto login =
                LoginPersonal([&] { return inundacion.Abiertas() >= antes + 2 * kTabla; });
            EXPECT_EQ(login.body, R"({"result":["x",0]})")
                << direcciones << " addresses, login " << i << ": " << login.status;
        }
        EXPECT_EQ(inundacion.Rechazadas() + inundacion.Otras(), 0) << direcciones;
    }
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(), "Sesi\xF3n rechazada"), 0u);
}

// Without a setting, one address opens 60 sessions without the password a minute; the rest
// get 429 and one line in the log. The booking engine at that address, with the password,
// and the staff app at another go on.
TEST_F(PasswordClientes, OneAddressOpensSoManySessionsWithoutThePasswordAMinute) {
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    {
        Inundacion inundacion(puerto_, 1);
        ASSERT_TRUE(EsperarA([&] { return inundacion.Rechazadas() >= 100; }));
        EXPECT_LE(inundacion.Abiertas(), 60);
        EXPECT_EQ(inundacion.Otras(), 0);
    }
    test::HttpsRequest r;
    r.url =
        "https://127.0.0.1:" + std::to_string(puerto_) + "/cloud/service/TVivizodOvo/Conectado/";
    r.user = "VSMB";
    r.local_address = "127.0.0.2";
    const auto refused = test::HttpsCall(r);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"error":"Too many new sessions from this address"})");
    r.user = "web";
    r.password = "pase del motor";
    EXPECT_EQ(test::HttpsCall(r).status, 200);
    EXPECT_EQ(LoginPersonal([] { return true; }).body, R"({"result":["x",0]})");
    EXPECT_EQ(
        Cuenta(carpeta_.TextoLog(), "Sesi\xF3n rechazada por exceso de sesiones nuevas: 127.0.0.2"),
        1u);
}

// A booking engine that opens a session on every call, with the password, beside a
// logged-in staff session and a web session in use, both idle: its sessions take each
// other's room, it is never refused, and both stay.
TEST_F(PasswordClientes, ABookingEngineOpeningASessionPerCallEndsNoKeptSession) {
    carpeta_.EscribirIni("Server", "MaxSesiones", "20");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const auto login = LoginPersonal([] { return true; });
    ASSERT_EQ(login.body, R"({"result":["x",0]})");
    const std::string idStaff = Sesion(login);
    const std::string idWeb = Sesion(Llamar("GetRegimenesJSON", "web", "pase del motor"));
    ASSERT_EQ(Llamar("GetRegimenesJSON", "web", "pase del motor", idWeb).status, 200);

    {
        Inundacion motor(puerto_, 1, "pase del motor");
        ASSERT_TRUE(
            EsperarA([&] { return motor.Abiertas() >= kLlamadasMotor; }, std::chrono::minutes(3)));
        EXPECT_EQ(motor.Rechazadas() + motor.Otras(), 0);
    }
    const auto staff = Llamar("GetConfiguracionVestora/x", "VSMB", "", idStaff);
    EXPECT_EQ(staff.status, 200) << staff.body;
    EXPECT_EQ(Sesion(staff), idStaff);
    const auto web = Llamar("GetRegimenesJSON", "web", "pase del motor", idWeb);
    EXPECT_EQ(web.status, 200) << web.body;
    EXPECT_EQ(Sesion(web), idWeb);
}

// Without a client password, against a table of 20 (320 sessions used once beside it, 160
// for one group): a booking engine that opens a session on every call as "web" from
// 127.0.0.70, flat out from 4 connections, and a staff device behind the same address that
// lists the databases and logs in a second later, three times; then 200 other addresses
// doing the same beside a booking engine keeping 4 sessions at 127.0.0.250. The engine's
// own sessions give way, never the device's nor a kept one, and no call of either engine
// is answered 403.
TEST_F(PasswordClientes, SessionsPerCallEndNeitherAStaffLoginBehindTheirAddressNorKeptOnes) {
    carpeta_.EscribirIni("Server", "PasswordClientes", "");
    carpeta_.EscribirIni("Server", "MaxSesiones", "20");
    ConListaPersonal();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    std::atomic<int> porLlamada{0};
    std::mutex mu;
    std::vector<std::string> fallos;
    auto fallo = [&](const std::string& que, const test::HttpsResponse& r) {
        std::lock_guard lock(mu);
        fallos.push_back(que + ": " + std::to_string(r.status) + " " + r.body + r.error);
    };
    {
        std::vector<std::jthread> motor;
        for (int c = 0; c < 4; ++c) {
            motor.emplace_back([&](std::stop_token parar) {
                while (!parar.stop_requested()) {
                    const auto r = Llamar("Conectado", "web", "", "", "127.0.0.70");
                    if (r.status != 200) fallo("per call", r);
                    ++porLlamada;
                }
            });
        }
        ASSERT_TRUE(EsperarA([&] { return porLlamada >= 200; }, std::chrono::seconds(60)));
        for (int i = 0; i < 3; ++i) {
            const std::string id = Sesion(Llamar("GetListaBD", "VSMB", "", "", "127.0.0.70"));
            const int antes = porLlamada;
            EXPECT_TRUE(EsperarA([&] { return porLlamada >= antes + 200; }, std::chrono::seconds(60)));
            const auto login =
                Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", id, "127.0.0.70");
            if (login.body != R"({"result":["x",0]})") fallo("login " + std::to_string(i), login);
        }
    }

    std::vector<std::string> mantenidas;
    for (int i = 0; i < 4; ++i) {
        mantenidas.push_back(Sesion(Llamar("Conectado", "web", "", "", "127.0.0.250")));
        ASSERT_EQ(Llamar("Conectado", "web", "", mantenidas.back(), "127.0.0.250").status, 200);
    }
    {
        Inundacion inundacion(puerto_, 200);
        ASSERT_TRUE(EsperarA([&] { return inundacion.Abiertas() >= 2000; }, std::chrono::minutes(3)));
        for (const auto& id : mantenidas) {
            const auto r = Llamar("Conectado", "web", "", id, "127.0.0.250");
            if (r.status != 200 || Sesion(r) != id) fallo("kept", r);
        }
    }
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " failures, first: " << fallos.front();
    EXPECT_GE(porLlamada.load(), 600);
}

// Staff logins from many addresses of one host's IPv6 /64, routed to the loopback by the
// test: every per-address rule counts the /64 as one address, so the host gets one
// address's checks and locks itself alone, whatever the number of addresses it uses.
class VecinosIPv6 : public PasswordClientes {
  protected:
    void SetUp() override {
        PasswordClientes::SetUp();
        // Limits on new connections and sessions per address would otherwise refuse the
        // host's calls before they reach a login.
        carpeta_.EscribirIni("Server", "MaxConexionesPorSegundoIP", "100000");
        carpeta_.EscribirIni("Server", "MaxSesionesSinPasswordPorMinutoIP", "100000");
        ConListaPersonal();
    }
    // The `i`th address of the /64 `red` ("2001:db8:77:a"), its interface identifier
    // spread over the range.
    static std::string Direccion(const std::string& red, int i) {
        std::array<char, 64> texto{};
        std::snprintf(texto.data(), texto.size(), "%s:%x::%x", red.c_str(), i, i + 1);
        return texto.data();
    }
    // A failed login's answer: checked ("incorrecta") or refused unchecked ("Demasiados").
    std::string LoginMalo(const std::string& nombre, const std::string& desde) const {
        return Llamar("LoginBDString/Hotel/0/" + nombre + "/mala/x", "VSMB", "", "", desde).body;
    }
    std::string LoginBueno(const std::string& desde) const {
        return Llamar("LoginBDString/Hotel/0/admin/admin/x", "VSMB", "", "", desde).body;
    }
    // Runs llamada(0..n-1) from 8 threads.
    static void EnParalelo(int n, const std::function<void(int)>& llamada) {
        std::atomic<int> siguiente{0};
        std::vector<std::jthread> hilos;
        for (int h = 0; h < 8; ++h) {
            hilos.emplace_back([&] {
                for (int i = siguiente++; i < n; i = siguiente++) llamada(i);
            });
        }
    }
    static constexpr const char* kCorrecto = R"({"result":["x",0]})";
};

TEST_F(VecinosIPv6, WrongPasswordsFromAThousandAddressesOfOneHostAreCheckedAsFromOne) {
    const test::RutaLocal ruta("2001:db8:77:a::/64");
    if (!ruta.Lista()) GTEST_SKIP() << ruta.Motivo();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    std::atomic<int> comprobados{0}, rechazados{0};
    EnParalelo(1000, [&](int i) {
        const std::string r = LoginMalo("admin", Direccion("2001:db8:77:a", i));
        if (r.find("incorrecta") != std::string::npos) ++comprobados;
        if (r.find("Demasiados intentos") != std::string::npos) ++rechazados;
    });
    EXPECT_LE(comprobados.load(), 5) << "an IPv4 address gets 5";
    EXPECT_EQ(comprobados + rechazados, 1000);
    EXPECT_EQ(LoginBueno("::1"), kCorrecto);
    EXPECT_EQ(Cuenta(carpeta_.TextoLog(),
                     "Login de admin desde 2001:db8:77:a::/64 bloqueado 1 minuto tras varios "
                     "intentos fallidos."),
              1u);
}

// One failed login from each of 4,100 addresses (more than the lockout remembers), then
// 22 from one of them: the host's /64 is locked, and nobody else.
TEST_F(VecinosIPv6, ManyAddressesOfOneHostLockThatHostAlone) {
    const test::RutaLocal ruta("2001:db8:77:b::/64");
    if (!ruta.Lista()) GTEST_SKIP() << ruta.Motivo();
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    std::atomic<int> respondidos{0};
    EnParalelo(4100, [&](int i) {
        const std::string r = LoginMalo("u" + std::to_string(i), Direccion("2001:db8:77:b", i));
        if (r.find("incorrecta") != std::string::npos ||
            r.find("Demasiados intentos") != std::string::npos)
            ++respondidos;
    });
    ASSERT_EQ(respondidos.load(), 4100) << "every attempt reaches the login";
    for (int i = 0; i < 22; ++i) LoginMalo("u", Direccion("2001:db8:77:b", 4100));

    EXPECT_EQ(LoginBueno("127.0.0.9"), kCorrecto) << "a fresh IPv4 address";
    EXPECT_EQ(LoginBueno("::1"), kCorrecto);
    EXPECT_NE(LoginBueno(Direccion("2001:db8:77:b", 5000)).find("Demasiados intentos"),
              std::string::npos)
        << "the host itself, from an address it has not used";
    const std::string log = carpeta_.TextoLog();
    EXPECT_EQ(Cuenta(log,
                     "Logins desde 2001:db8:77:b::/64 bloqueados 1 minuto tras varios "
                     "intentos fallidos."),
              1u);
    EXPECT_EQ(Cuenta(log, "otras direcciones"), 0u);
}

}  // namespace
}  // namespace vivi
