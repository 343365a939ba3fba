// The service beside the desktop product, which reaches the hotel's files through this
// machine's Firebird server (in Super mode it cannot open a file that another process's
// embedded engine holds): a plain path goes through that server whenever one answers, so
// the product opens its database while the service works on it; and a server started
// after the service takes the files within the look-up interval, the service answering
// all along.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/product_db.h"
#include "support/rele_tcp.h"
#include "support/servidor_privado.h"
#include "support/test_db.h"
#include "support/web_fixture.h"
#include "webres/guardar/reservas_web.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EsperarA;

constexpr const char* kCambio = "Cambiado desde el escritorio";

// Calls of GetRegimenesJSON from a few threads, each in a session of its own, until
// stopped: the service's pooled attachments are busy the whole time.
class Carga {
  public:
    explicit Carga(std::function<test::HttpsResponse(const std::string&)> llamar) {
        for (int i = 0; i < 4; ++i) {
            hilos_.emplace_back([this, llamar] {
                std::string sesion;
                while (!parar_) {
                    const auto r = llamar(sesion);
                    ++llamadas_;
                    if (r.status == 200) {
                        if (const auto it = r.headers.find("pragma"); it != r.headers.end())
                            sesion = it->second.substr(10, it->second.find(',') - 10);
                        continue;
                    }
                    std::lock_guard lock(mu_);
                    if (fallos_.size() < 5) fallos_.push_back(std::to_string(r.status) + " " + r.body + r.error);
                }
            });
        }
    }
    ~Carga() { Parar(); }
    void Parar() {
        parar_ = true;
        for (auto& h : hilos_)
            if (h.joinable()) h.join();
    }
    int llamadas() const { return llamadas_; }
    std::vector<std::string> fallos() const {
        std::lock_guard lock(mu_);
        return fallos_;
    }

  private:
    std::atomic<bool> parar_{false};
    std::atomic<int> llamadas_{0};
    mutable std::mutex mu_;
    std::vector<std::string> fallos_;
    std::vector<std::thread> hilos_;
};

class AccesoLocal : public testing::Test {
  public:
    pid_t Pid() const { return proceso_->pid(); }
    std::string TextoLog() const { return carpeta_.TextoLog(); }

    // The service on the hotel file `bd` (a plain path), looking for the local server.
    void Arrancar(const fs::path& bd, const std::vector<std::pair<std::string, std::string>>& ini,
                  std::vector<std::string> lanzador = {}) {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd.string());
        carpeta_.EscribirIni("DB Access", "AccesoLocal", "Automatico");
        for (const auto& [clave, valor] : ini) carpeta_.EscribirIni("DB Access", clave, valor);
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_, std::move(lanzador));
        ASSERT_TRUE(EsperarA([this] { return Regimenes().status == 200; }, 60s))
            << carpeta_.TextoLog();
    }
    // A service that looks for `servidor` every second, its engine's lock files beside the
    // server's as the engines of one machine keep them.
    static std::vector<std::pair<std::string, std::string>> IniJuntoA(
        const test::ServidorFirebirdPrivado& servidor) {
        return {{"ServidorLocal", servidor.Host()}, {"IntervaloServidorLocal", "1"}};
    }
    static std::vector<std::string> LanzadorJuntoA(const test::ServidorFirebirdPrivado& servidor) {
        return {"env", "FIREBIRD_LOCK=" + servidor.Bloqueos().string()};
    }
    // The service on a copy of the hotel among the files of `servidor`, which runs.
    fs::path ArrancarJuntoA(test::ServidorFirebirdPrivado& servidor) {
        const fs::path bd = servidor.Datos() / "HOTEL.FDB";
        fs::copy_file(carpeta_.BDHotel(), bd);
        servidor.Arrancar();
        Arrancar(bd, IniJuntoA(servidor), LanzadorJuntoA(servidor));
        return bd;
    }
    test::HttpsResponse Regimenes(const std::string& sesion = "") const {
        return RegimenesEn(puerto_, sesion);
    }
    static test::HttpsResponse RegimenesEn(int puerto, const std::string& sesion) {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                    "/cloud/service/TVivizodOvo/GetRegimenesJSON/",
                             .user = "web",
                             .timeout_ms = 20000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }
    bool EnLog(const std::string& parte) const {
        return carpeta_.TextoLog().find(parte) != std::string::npos;
    }
    // The attachments of the service's process that the server holds on `nombre`
    // ("host:path"); throws DbError when the server cannot open the file.
    static long long DelServicio(const std::string& nombre, pid_t pid) {
        return test::ConexionesDeProceso(nombre, pid);
    }

    // Whether, within `limite`, the server holds attachments of every one of `pids` on
    // `nombre`; else the server's last error and the service log.
    testing::AssertionResult ServidaPor(const std::string& nombre, const std::vector<pid_t>& pids,
                                        std::chrono::seconds limite) const {
        std::string error;
        const bool servida = EsperarA(
            [&] {
                try {
                    return std::all_of(pids.begin(), pids.end(),
                                       [&](pid_t pid) { return DelServicio(nombre, pid) > 0; });
                } catch (const db::DbError& e) {
                    error = e.what();
                    return false;
                }
            },
            limite);
        if (servida) return testing::AssertionSuccess();
        return testing::AssertionFailure() << error << "\n" << carpeta_.TextoLog();
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

// What the desktop product does: isql-fb through the server changes a row and commits.
// Its exit status and output, for the failure message.
std::pair<int, std::string> CambiarDesdeElEscritorio(const fs::path& bd, const fs::path& carpeta) {
    const fs::path guion = carpeta / "cambio.sql";
    const fs::path salida = carpeta / "cambio.out";
    std::ofstream(guion) << "UPDATE REGIMEN SET REGIMEN = '" << kCambio
                         << "' WHERE REGIMEN_ = 'AD';\nCOMMIT;\n";
    const std::string orden = "env -u FIREBIRD -u FIREBIRD_LOCK isql-fb -q -b -user SYSDBA "
                              "-password qeltravin -i '" + guion.string() + "' 'localhost:" +
                              bd.string() + "' >'" + salida.string() + "' 2>&1";
    const int estado = std::system(orden.c_str());
    std::ifstream in(salida);
    std::ostringstream texto;
    texto << in.rdbuf();
    return {estado, texto.str()};
}

TEST_F(AccesoLocal, TheProductOpensTheFileThroughTheServerWhileTheServiceAnswers) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    const passwd* firebird = ::getpwnam("firebird");
    if (::geteuid() != 0 || !firebird) GTEST_SKIP() << "the file is given to the server's user";
    test::CarpetaServidorFirebird carpeta;
    const fs::path bd = carpeta.ruta() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    ASSERT_EQ(::chown(bd.c_str(), firebird->pw_uid, firebird->pw_gid), 0);

    Arrancar(bd, {});
    EXPECT_TRUE(EnLog("servidor Firebird de localhost (autom")) << carpeta_.TextoLog();
    // The service's own system database lies in its private data folder: the server
    // cannot open it, the embedded engine does, and the log says why.
    EXPECT_TRUE(EnLog("no puede abrir " +
                      (carpeta_.Datos() / "data" / "VSWS.SISTEMA.FDB").string() +
                      "; se abre con el motor embebido. Motivo: "))
        << carpeta_.TextoLog();

    Carga carga([this](const std::string& s) { return Regimenes(s); });
    ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > 20; }));
    EXPECT_GT(DelServicio("localhost:" + bd.string(), proceso_->pid()), 0);

    const auto [estado, salida] = CambiarDesdeElEscritorio(bd, carpeta.ruta());
    EXPECT_EQ(estado, 0) << salida;
    const auto siguiente = Regimenes();
    EXPECT_NE(siguiente.body.find(kCambio), std::string::npos) << siguiente.body;

    carga.Parar();
    EXPECT_TRUE(carga.fallos().empty()) << carga.fallos().front();
}

TEST_F(AccesoLocal, AServerStartedAfterTheServiceOpensTheFileWithinTheInterval) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    // The product's system database too, which the service keeps open from its start.
    const fs::path sistema = carpeta_.Datos() / "data" / "VESTORA.SISTEMA.FDB";
    fs::create_directories(sistema.parent_path());
    fs::copy_file(test::SampleSystemDb(), sistema);

    // The service's engine keeps its lock files beside the server's, as the engines of one
    // machine do.
    Arrancar(bd, IniJuntoA(servidor), LanzadorJuntoA(servidor));
    EXPECT_TRUE(EnLog("servidor Firebird responde en " + servidor.Host() +
                      "; se vuelve a buscar cada 1 s"))
        << carpeta_.TextoLog();

    Carga carga([this](const std::string& s) { return Regimenes(s); });
    ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > 20; }));
    servidor.Arrancar();
    // Within a few look-up intervals (the server could never open them otherwise), the
    // service working on the hotel through it.
    for (const fs::path& fichero :
         {bd, sistema, carpeta_.Datos() / "data" / "VSWS.SISTEMA.FDB"}) {
        std::string error;
        EXPECT_TRUE(EsperarA(
            [&] {
                try {
                    const long long delServicio =
                        DelServicio(servidor.Host() + ":" + fichero.string(), proceso_->pid());
                    return fichero != bd || delServicio > 0;
                } catch (const db::DbError& e) {
                    error = e.what();
                    return false;
                }
            },
            10s))
            << fichero << ": " << error;
    }
    EXPECT_TRUE(EnLog("ya responde: se pasa a")) << carpeta_.TextoLog();
    const int antes = carga.llamadas();
    EXPECT_TRUE(EsperarA([&] { return carga.llamadas() > antes + 20; }));

    carga.Parar();
    EXPECT_TRUE(carga.fallos().empty()) << carga.fallos().front();
    proceso_.reset();  // before its server goes
}

// Times `parte` shows in the log.
size_t Veces(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (auto at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
    return n;
}

// The machine's server stopped and started again and again while booking engines call
// without pause: after each start the service goes back to it, and the product opens the
// file through it within seconds. Calls may fail while it is down, with the error that
// happened (never a cursor that the server kept from before the stop), and the hotel
// file is never taken as refused by the server.
TEST_F(AccesoLocal, AServerStoppedAndStartedUnderLoadTakesTheFileBackAfterEachStart) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    EXPECT_TRUE(EnLog("servidor Firebird de " + servidor.Host() + " (autom"))
        << carpeta_.TextoLog();
    const std::string nombre = servidor.Host() + ":" + bd.string();

    Carga carga([this](const std::string& s) { return Regimenes(s); });
    constexpr int kCiclos = 3;
    for (int ciclo = 1; ciclo <= kCiclos; ++ciclo) {
        SCOPED_TRACE(ciclo);
        ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > 20 * ciclo; }));
        servidor.Parar();
        EXPECT_TRUE(EsperarA([&] {
            return Veces(carpeta_.TextoLog(), "no responde: se pasa") == static_cast<size_t>(ciclo);
        })) << carpeta_.TextoLog();
        servidor.Arrancar();
        EXPECT_TRUE(ServidaPor(nombre, {proceso_->pid()}, 15s));
    }
    const int antes = carga.llamadas();
    EXPECT_TRUE(EsperarA([&] { return carga.llamadas() > antes + 20; }));
    carga.Parar();
    for (const std::string& fallo : carga.fallos()) {
        EXPECT_EQ(fallo.find("reopen"), std::string::npos) << fallo;
    }
    EXPECT_FALSE(EnLog("no puede abrir " + bd.string())) << carpeta_.TextoLog();
    proceso_.reset();  // before its server goes
}

// The service's own system database lies in its private data folder, which the server's
// user cannot reach: refused at start-up, the reason is logged once, however often the
// server goes (a relay cut, which a call meets) and comes back.
TEST_F(AccesoLocal, TheRefusalOfTheServicesOwnFileIsLoggedOnceThoughTheServerComesBack) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    const passwd* firebird = ::getpwnam("firebird");
    if (::geteuid() != 0 || !firebird) GTEST_SKIP() << "the file is given to the server's user";
    test::CarpetaServidorFirebird carpeta;
    const fs::path bd = carpeta.ruta() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    ASSERT_EQ(::chown(bd.c_str(), firebird->pw_uid, firebird->pw_gid), 0);
    test::ReleTcp rele(test::kPuertoServidorFirebird);
    const std::string host = "localhost/" + std::to_string(rele.puerto());

    Arrancar(bd, {{"ServidorLocal", host}, {"IntervaloServidorLocal", "1"}});
    const std::string rechazo =
        "no puede abrir " + (carpeta_.Datos() / "data" / "VSWS.SISTEMA.FDB").string() + "; ";
    EXPECT_EQ(Veces(carpeta_.TextoLog(), rechazo), 1u) << carpeta_.TextoLog();
    for (size_t vuelta = 1; vuelta <= 2; ++vuelta) {
        rele.Cortar();
        EXPECT_TRUE(EsperarA([&] {
            Regimenes();
            return Veces(carpeta_.TextoLog(), "no responde: se pasa") == vuelta;
        })) << carpeta_.TextoLog();
        rele.Reanudar();
        EXPECT_TRUE(EsperarA([&] {
            return Veces(carpeta_.TextoLog(), "ya responde: se pasa") == vuelta;
        })) << carpeta_.TextoLog();
        EXPECT_EQ(Regimenes().status, 200);
    }
    EXPECT_EQ(Veces(carpeta_.TextoLog(), rechazo), 1u) << carpeta_.TextoLog();
}

// One booking engine's save of one night, `noche` days ahead: the reply and how long it
// took.
std::pair<test::HttpsResponse, std::chrono::steady_clock::duration> GuardarNoche(
    int puerto, int noche, int timeout_ms = 60000) {
    const auto inicio = std::chrono::steady_clock::now();
    test::Det d;
    d.entrada = test::DiaFuturo(noche);
    d.salida = test::DiaFuturo(noche + 1);
    const auto r = test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                           "/cloud/service/TVivizodOvo/GuardarReserva/" +
                                           test::EncodeSegment(test::Cab().Texto()) + "//" +
                                           test::EncodeSegment(test::Lista({d})) + "/",
                                    .user = "web",
                                    .timeout_ms = timeout_ms});
    return {r, std::chrono::steady_clock::now() - inicio};
}

// The locator of an answered save, empty for one that failed.
std::string Localizador(const test::HttpsResponse& r) {
    const auto json = http::Json::parse(r.body, nullptr, false);
    if (r.status != 200 || !json.contains("result") || !json["result"][0].is_string()) return {};
    const auto localizador = json["result"][0].get<std::string>();
    return localizador.size() == 16 ? localizador : std::string();
}

// The locators of the web reservations stored in the hotel file `nombre`, read through its
// server as the administrator.
std::multiset<std::string> Guardadas(const std::string& nombre) {
    auto att = db::Attachment::Attach({.database = nombre, .password = "qeltravin"});
    db::Transaction tx(att);
    db::Query q(tx);
    q.Add("SELECT LOCALIZADOR_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ > 1");
    std::multiset<std::string> guardadas;
    for (q.Open(); !q.Eof(); q.Next()) guardadas.insert(q.FieldByIndex(0).AsString());
    return guardadas;
}

// The locators of the saves answered as done, with when each began.
template <class Respondidas>
std::multiset<std::string> Localizadores(const Respondidas& respondidas) {
    std::multiset<std::string> localizadores;
    for (const auto& [localizador, inicio] : respondidas) localizadores.insert(localizador);
    return localizadores;
}

// The administrator shuts the hotel file down for a single user while booking engines read
// and save: the service never opens it with its embedded engine, its calls fail at once
// and store nothing, the product gets the one attachment (the service holding none), its
// gfix -online succeeds at the first try, and within seconds the service serves the file
// through the server again.
TEST_F(AccesoLocal, ASingleUserShutdownLeavesTheFileToTheProductUntilItIsOnline) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    const std::string nombre = servidor.Host() + ":" + bd.string();
    using Reloj = std::chrono::steady_clock;

    Carga carga([this](const std::string& s) { return Regimenes(s); });
    std::mutex mutex;
    std::vector<std::pair<std::string, Reloj::time_point>> respondidas;
    std::jthread guardador([&](std::stop_token parar) {
        for (int noche = 30; !parar.stop_requested(); ++noche) {
            const auto inicio = Reloj::now();
            const auto r = GuardarNoche(puerto_, noche, 20000).first;
            if (const auto localizador = Localizador(r); !localizador.empty()) {
                std::lock_guard lock(mutex);
                respondidas.emplace_back(localizador, inicio);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto guardadasHasta = [&](Reloj::time_point desde, Reloj::time_point hasta) {
        std::lock_guard lock(mutex);
        return std::count_if(respondidas.begin(), respondidas.end(),
                             [&](const auto& r) { return r.second > desde && r.second < hasta; });
    };
    ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > 20; }));
    ASSERT_TRUE(EsperarA([&] { return guardadasHasta({}, Reloj::now()) > 2; }))
        << carpeta_.TextoLog();

    // At its first try: of the pools' reconnects after the shutdown ended their attachments,
    // at most one comes between the shutdown and gfix's own attachment, and it goes at once.
    EXPECT_TRUE(servidor.Gfix("-shut single -force 0", bd));
    const auto cerrada = Reloj::now();
    EXPECT_TRUE(EsperarA([&] { return EnLog("tiene " + bd.string() + " cerrada por mant"); }, 10s))
        << carpeta_.TextoLog();
    const auto lectura = Regimenes();
    EXPECT_NE(lectura.body.find("cerrada por mantenimiento"), std::string::npos) << lectura.body;
    // The product's one attachment, at once: the service holds none of its own. An attach
    // of the service's that the server let in as the shutdown ended is let go as soon as it
    // reads the header, and no other of its attaches comes after it.
    const bool libre = EsperarA(
        [&] {
            try {
                return DelServicio(nombre, proceso_->pid()) == 0;
            } catch (const db::DbError&) {
                return false;
            }
        },
        2s);
    EXPECT_TRUE(libre) << carpeta_.TextoLog();
    for (int vez = 0; vez < 3; ++vez) {
        try {
            EXPECT_EQ(DelServicio(nombre, proceso_->pid()), 0);
        } catch (const db::DbError& e) {
            ADD_FAILURE() << e.what();
        }
        std::this_thread::sleep_for(1s);  // a look between two
    }
    const auto abierta = Reloj::now();
    EXPECT_TRUE(servidor.Gfix("-online", bd));
    EXPECT_TRUE(ServidaPor(nombre, {proceso_->pid()}, 15s));
    EXPECT_TRUE(EsperarA([&] { return guardadasHasta(abierta, Reloj::now()) > 0; }, 15s));
    guardador.request_stop();
    guardador.join();
    carga.Parar();
    EXPECT_EQ(guardadasHasta(cerrada, abierta), 0);
    EXPECT_TRUE(EnLog("vuelve a abrir " + bd.string())) << carpeta_.TextoLog();

    // Every answered save stored once, through the server.
    EXPECT_EQ(Guardadas(nombre), Localizadores(respondidas));
    proceso_.reset();  // before its server goes
}

struct Alcance {
    const char* nombre;
    const char* accesoLocal;  // [DB Access] AccesoLocal
    bool conHost;             // BD names the file as "host:path"
};

class MantenimientoPorServidor : public AccesoLocal,
                                 public testing::WithParamInterface<Alcance> {};

// Through a server in every way but the automatic mode (plain paths always through it, or
// BD as "host:path"), the administrator shuts the hotel file down in each mode while
// booking engines read and save: gfix succeeds at its first try, calls fail at once with
// the maintenance text and store nothing, a save begun at the shutdown is answered within
// seconds, gfix -online succeeds at its first try, and within seconds the service serves
// the file again.
TEST_P(MantenimientoPorServidor, EachShutdownLeavesTheFileToTheProductUntilItIsOnline) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    const Alcance& alcance = GetParam();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    servidor.Arrancar();
    const std::string nombre = servidor.Host() + ":" + bd.string();
    auto ini = IniJuntoA(servidor);
    ini.emplace_back("AccesoLocal", alcance.accesoLocal);
    Arrancar(alcance.conHost ? fs::path(nombre) : bd, ini, LanzadorJuntoA(servidor));
    using Reloj = std::chrono::steady_clock;

    Carga carga([this](const std::string& s) { return Regimenes(s); });
    std::mutex mutex;
    std::vector<std::pair<std::string, Reloj::time_point>> respondidas;
    Reloj::duration masLargo{};
    std::jthread guardador([&](std::stop_token parar) {
        for (int noche = 30; !parar.stop_requested(); ++noche) {
            const auto inicio = Reloj::now();
            const auto [r, duracion] = GuardarNoche(puerto_, noche);
            std::lock_guard lock(mutex);
            masLargo = std::max(masLargo, duracion);
            if (const auto localizador = Localizador(r); !localizador.empty()) {
                respondidas.emplace_back(localizador, inicio);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto guardadasEntre = [&](Reloj::time_point desde, Reloj::time_point hasta) {
        std::lock_guard lock(mutex);
        return std::count_if(respondidas.begin(), respondidas.end(),
                             [&](const auto& r) { return r.second > desde && r.second < hasta; });
    };
    const std::string cerrada = "tiene " + bd.string() + " cerrada por mantenimiento";
    const auto vecesCerrada = [&] { return Veces(carpeta_.TextoLog(), cerrada); };
    int noche = 300;
    for (const char* modo : {"multi", "single", "full"}) {
        SCOPED_TRACE(modo);
        for (int intento = 1;; ++intento) {
            const int antes = carga.llamadas();
            ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > antes + 20; }));
            ASSERT_TRUE(EsperarA([&] { return guardadasEntre({}, Reloj::now()) > 0; }))
                << carpeta_.TextoLog();
            const size_t vistas = vecesCerrada();

            // A forced single-user shutdown can meet an attach of the service's that was
            // under way as it began: the server holds it back and lets it in as the
            // shutdown's one attachment, and gfix then reports "database ... shutdown" though
            // the shutdown holds. The service lets that attachment go at once, so the
            // administrator's next attachment gets in (the count of the service's attachments
            // below is one).
            const std::string orden = std::string("-shut ") + modo + " -force 0";
            std::optional<bool> hecho = servidor.Cierre(orden, bd);
            if (hecho && !*hecho) hecho = servidor.Cierre(orden, bd);
            if (!hecho) {
                // The engine fell under its own shutdown, or left it half done, and was
                // started again with the file online: the administrator shuts it again.
                ASSERT_LT(intento, 3) << "the Firebird server fell under every shutdown";
                EXPECT_TRUE(EsperarA([&] { return Regimenes().status == 200; }, 15s))
                    << carpeta_.TextoLog();
                continue;
            }
            if (!*hecho) EXPECT_STREQ(modo, "single");
            const auto cerradaDesde = Reloj::now();
            EXPECT_TRUE(EsperarA([&] { return vecesCerrada() > vistas; }, 10s))
                << carpeta_.TextoLog();
            // At once, with the text that says why, and storing nothing.
            const auto lectura = Regimenes();
            EXPECT_NE(lectura.body.find("cerrada por mantenimiento"), std::string::npos)
                << lectura.body;
            const auto [guardado, duracion] = GuardarNoche(puerto_, ++noche);
            EXPECT_EQ(Localizador(guardado), "") << guardado.body;
            EXPECT_LT(duracion, 2s);
            // Through several looks, the service holds no attachment of the file (a full
            // shutdown lets nobody in to count them).
            for (int vez = 0; vez < 3; ++vez) {
                std::this_thread::sleep_for(1s);
                if (std::string_view(modo) == "full") continue;
                try {
                    EXPECT_EQ(DelServicio(nombre, proceso_->pid()), 0);
                } catch (const db::DbError& e) {
                    ADD_FAILURE() << e.what();
                }
            }

            const auto abierta = Reloj::now();
            EXPECT_TRUE(servidor.Gfix("-online", bd));
            EXPECT_TRUE(EsperarA([&] { return Regimenes().status == 200; }, 15s))
                << carpeta_.TextoLog();
            EXPECT_TRUE(EsperarA([&] { return guardadasEntre(abierta, Reloj::now()) > 0; }, 15s));
            EXPECT_EQ(guardadasEntre(cerradaDesde, abierta), 0);
            break;
        }
    }
    guardador.request_stop();
    guardador.join();
    carga.Parar();
    // Saves begun as a shutdown ended their attachments are answered too.
    EXPECT_LT(masLargo, 10s);
    // Each shutdown the service met is said once, and so is the file's return.
    EXPECT_GE(vecesCerrada(), 3u);
    EXPECT_EQ(Veces(carpeta_.TextoLog(), "vuelve a abrir " + bd.string()), vecesCerrada())
        << carpeta_.TextoLog();

    // Every answered save stored once; the one refused during each shutdown not at all.
    EXPECT_EQ(Guardadas(nombre), Localizadores(respondidas));
    proceso_.reset();  // before its server goes
}

INSTANTIATE_TEST_SUITE_P(Alcances, MantenimientoPorServidor,
                         testing::Values(Alcance{"ServidorPlainPath", "Servidor", false},
                                         Alcance{"HostPathName", "Embebido", true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// Eight readers and two savers, as at a busy front desk; each answered save with the moment
// its call began.
class Mostrador {
  public:
    using Reloj = std::chrono::steady_clock;
    explicit Mostrador(AccesoLocal& prueba, int puerto)
        : lectores_([&prueba](const std::string& s) { return prueba.Regimenes(s); }),
          otros_([&prueba](const std::string& s) { return prueba.Regimenes(s); }) {
        for (int primera : {30, 2000}) {
            guardadores_.emplace_back([this, puerto, primera](std::stop_token parar) {
                for (int noche = primera; !parar.stop_requested(); ++noche) {
                    const auto inicio = Reloj::now();
                    const auto r = GuardarNoche(puerto, noche, 20000).first;
                    if (const auto localizador = Localizador(r); !localizador.empty()) {
                        std::lock_guard lock(mutex_);
                        respondidas_.emplace_back(localizador, inicio);
                    }
                }
            });
        }
    }
    ~Mostrador() { Parar(); }
    void Parar() {
        lectores_.Parar();
        otros_.Parar();
        guardadores_.clear();
    }
    int llamadas() const { return lectores_.llamadas(); }
    std::vector<std::pair<std::string, Reloj::time_point>> respondidas() const {
        std::lock_guard lock(mutex_);
        return respondidas_;
    }

  private:
    Carga lectores_;
    Carga otros_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Reloj::time_point>> respondidas_;
    std::vector<std::jthread> guardadores_;
};

// The product's shutdown that waits for attachments to end (-attach 10, without -force),
// three times under booking engines that read and save, then right after their last call,
// with the service's pool still keeping attachments from them: the server tells those
// attachments nothing, and the service finds the shutdown by the refusal of an attach of
// its own, lets go of everything it holds on the file and fails its calls at once, so that
// each shutdown goes through at its first try; after -online the service serves the file
// again.
TEST_F(AccesoLocal, AShutdownThatWaitsForAttachmentsGoesThroughAtItsFirstTry) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    const std::string nombre = servidor.Host() + ":" + bd.string();
    const std::string cerrada = "tiene " + bd.string() + " cerrada por mantenimiento";
    constexpr size_t kVeces = 3;
    std::multiset<std::string> respondidas;
    {
        Mostrador mostrador(*this, puerto_);
        for (size_t vez = 1; vez <= kVeces; ++vez) {
            SCOPED_TRACE(vez);
            const int antes = mostrador.llamadas();
            ASSERT_TRUE(EsperarA([&] { return mostrador.llamadas() > antes + 50; }))
                << carpeta_.TextoLog();
            const auto inicio = std::chrono::steady_clock::now();
            EXPECT_TRUE(servidor.Gfix("-shut single -attach 10", bd)) << carpeta_.TextoLog();
            EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
            const auto lectura = Regimenes();
            EXPECT_NE(lectura.body.find("cerrada por mantenimiento"), std::string::npos)
                << lectura.body;
            EXPECT_TRUE(servidor.Gfix("-online", bd));
            EXPECT_TRUE(EsperarA([&] { return Regimenes().status == 200; }, 15s))
                << carpeta_.TextoLog();
        }
        mostrador.Parar();
        respondidas = Localizadores(mostrador.respondidas());
    }
    EXPECT_EQ(Veces(carpeta_.TextoLog(), cerrada), kVeces) << carpeta_.TextoLog();

    // Idle: the calls' pool still keeps the attachments of the last calls.
    EXPECT_GT(DelServicio(nombre, proceso_->pid()), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(servidor.Gfix("-shut single -attach 10", bd)) << carpeta_.TextoLog();
    EXPECT_TRUE(servidor.Gfix("-online", bd));
    EXPECT_TRUE(EsperarA([&] { return Regimenes().status == 200; }, 15s)) << carpeta_.TextoLog();
    EXPECT_EQ(Veces(carpeta_.TextoLog(), cerrada), kVeces + 1) << carpeta_.TextoLog();

    // Every answered save stored once.
    EXPECT_EQ(Guardadas(nombre), respondidas);
    proceso_.reset();  // before its server goes
}

// The administrator forces a single-user shutdown while booking engines read and save, then
// at once runs three commands as SYSDBA through the server (isql, gbak -b, isql each
// attach): nothing of the service attaches between the shutdown and them, so gfix succeeds
// at its first try, the commands get in at once, and -online succeeds too.
TEST_F(AccesoLocal, AForcedSingleUserShutdownUnderLoadLeavesTheAdministratorsNextCommandsIn) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    const std::string nombre = servidor.Host() + ":" + bd.string();
    Mostrador mostrador(*this, puerto_);
    for (int vez = 0, caidas = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        const int antes = mostrador.llamadas();
        ASSERT_TRUE(EsperarA([&] { return mostrador.llamadas() > antes + 50; }))
            << carpeta_.TextoLog();
        const std::optional<bool> cerrada = servidor.CierreForzado(bd);
        if (!cerrada && caidas++ < 2) {
            --vez;  // the round is run again
            continue;
        }
        EXPECT_EQ(cerrada, true) << carpeta_.TextoLog();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(servidor.Orden(bd), "") << "command " << i;
        EXPECT_TRUE(servidor.Gfix("-online", bd)) << carpeta_.TextoLog();
        EXPECT_TRUE(EsperarA([&] { return Regimenes().status == 200; }, 15s))
            << carpeta_.TextoLog();
        if (HasFailure()) break;
    }
    mostrador.Parar();
    EXPECT_EQ(Guardadas(nombre), Localizadores(mostrador.respondidas()));
    proceso_.reset();  // before its server goes
}

// The administrator restores a backup to a new file, changes it, and moves it over the hotel
// file's path while booking engines read and save: within seconds the service reads the new
// file, and every save begun after the move and answered as done is in it.
TEST_F(AccesoLocal, ARestoredFileMovedIntoPlaceUnderLoadIsServedAndKeepsEveryAnsweredSave) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    const std::string nombre = servidor.Host() + ":" + bd.string();
    const fs::path copia = servidor.Datos() / "HOTEL.FBK";
    const fs::path nueva = servidor.Datos() / "HOTEL.NUEVA.FDB";
    const std::string nombreNueva = servidor.Host() + ":" + nueva.string();
    ASSERT_TRUE(servidor.Gbak("-b '" + nombre + "' '" + copia.string() + "'"));
    ASSERT_TRUE(servidor.Gbak("-c '" + copia.string() + "' '" + nombreNueva + "'"));
    {
        auto restaurada = db::Attachment::Attach({.database = nombreNueva, .password = "qeltravin"});
        db::Transaction tx(restaurada);
        db::Query q(tx);
        q.Add("UPDATE REGIMEN SET REGIMEN = :R WHERE REGIMEN_ = 'AD'");
        q.SetString("R", kCambio);
        q.Execute();
        tx.Commit();
    }
    Mostrador mostrador(*this, puerto_);
    ASSERT_TRUE(EsperarA([&] { return mostrador.llamadas() > 100; })) << carpeta_.TextoLog();
    const auto movida = std::chrono::steady_clock::now();
    fs::rename(nueva, bd);
    EXPECT_TRUE(EsperarA(
        [&] { return Regimenes().body.find(kCambio) != std::string::npos; }, 5s))
        << carpeta_.TextoLog();
    const int antes = mostrador.llamadas();
    EXPECT_TRUE(EsperarA([&] { return mostrador.llamadas() > antes + 50; })) << carpeta_.TextoLog();
    mostrador.Parar();

    std::multiset<std::string> despues;
    for (const auto& [localizador, inicio] : mostrador.respondidas()) {
        if (inicio > movida) despues.insert(localizador);
    }
    EXPECT_FALSE(despues.empty());
    const std::multiset<std::string> guardadas = Guardadas(nombre);
    for (const std::string& localizador : despues) {
        EXPECT_EQ(guardadas.count(localizador), 1u) << localizador << " answered but lost";
    }
    EXPECT_TRUE(EnLog("es ahora otro fichero")) << carpeta_.TextoLog();
    proceso_.reset();  // before its server goes
}

// Within about a minute of its last call the service holds no attachment of the hotel
// file, the one of its start-up included: the product's restore over the file goes
// through, and so does a restore to a new file moved into its place, whose data the
// service's next call reads.
TEST_F(AccesoLocal, AnIdleServiceHoldsNothingSoTheProductsRestoresGoThrough) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = ArrancarJuntoA(servidor);
    const std::string nombre = servidor.Host() + ":" + bd.string();
    const fs::path copia = servidor.Datos() / "HOTEL.FBK";
    ASSERT_TRUE(servidor.Gbak("-b '" + nombre + "' '" + copia.string() + "'"));

    const auto ultima = std::chrono::steady_clock::now();
    ASSERT_EQ(Regimenes().status, 200);
    const auto libre = [&] {
        try {
            return DelServicio(nombre, proceso_->pid()) == 0;
        } catch (const db::DbError&) {
            return false;
        }
    };
    ASSERT_TRUE(EsperarA(libre, 90s)) << carpeta_.TextoLog();
    const auto suelta = std::chrono::steady_clock::now() - ultima;
    EXPECT_LT(suelta, 75s);
    std::cerr << "attachments let go "
              << std::chrono::duration_cast<std::chrono::seconds>(suelta).count()
              << " s after the last call\n";
    EXPECT_TRUE(servidor.Gbak("-rep '" + copia.string() + "' '" + nombre + "'"));

    // A restore to a new file, changed by the product, then moved over the old one.
    ASSERT_TRUE(EsperarA(libre, 90s)) << carpeta_.TextoLog();
    const fs::path nueva = servidor.Datos() / "HOTEL.NUEVA.FDB";
    const std::string nombreNueva = servidor.Host() + ":" + nueva.string();
    ASSERT_TRUE(servidor.Gbak("-c '" + copia.string() + "' '" + nombreNueva + "'"));
    {
        db::ConnectParams p;
        p.database = nombreNueva;
        p.password = "qeltravin";
        auto restaurada = db::Attachment::Attach(p);
        db::Transaction tx(restaurada);
        db::Query q(tx);
        q.Add("UPDATE REGIMEN SET REGIMEN = :R WHERE REGIMEN_ = 'AD'");
        q.SetString("R", kCambio);
        q.Execute();
        tx.Commit();
    }
    fs::rename(nueva, bd);
    const auto r = Regimenes();
    EXPECT_NE(r.body.find(kCambio), std::string::npos) << r.body;
    proceso_.reset();  // before its server goes
}

// Two data folders list the same hotel file `bd`, and both services run on it embedded (their
// engines share it); `permitir` lets the server at `host` open it, and both move to it, each
// then finding the other's engine on the file: their looks are drawn at random and a move
// after such a refusal keeps the file off the embedded engine for a while, so one of them
// gets the server to open it, the other follows, and the product opens it. `rechazos`: the
// refusal lines each log may hold.
void DosServiciosPasanAlServidor(AccesoLocal& prueba, const fs::path& bd, const std::string& host,
                                 const std::vector<std::pair<std::string, std::string>>& ini,
                                 const std::vector<std::string>& lanzador,
                                 const std::function<void()>& permitir, size_t rechazos) {
    test::CarpetaServicio otra;
    otra.ConCertificado();
    otra.EscribirIni("DB Access", "BD", bd.string());
    otra.EscribirIni("DB Access", "AccesoLocal", "Automatico");
    for (const auto& [clave, valor] : ini) otra.EscribirIni("DB Access", clave, valor);
    std::optional<test::Proceso> otro;
    const int puertoOtro = test::ArrancarEnPuertoLibre(otro, otra, lanzador);
    ASSERT_TRUE(
        EsperarA([&] { return AccesoLocal::RegimenesEn(puertoOtro, "").status == 200; }, 60s))
        << otra.TextoLog();

    Carga carga([&](const std::string& s) { return prueba.Regimenes(s); });
    Carga cargaOtra([&](const std::string& s) { return AccesoLocal::RegimenesEn(puertoOtro, s); });
    ASSERT_TRUE(EsperarA([&] { return carga.llamadas() > 20 && cargaOtra.llamadas() > 20; }));
    permitir();
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_TRUE(prueba.ServidaPor(host + ":" + bd.string(), {prueba.Pid(), otro->pid()}, 40s))
        << otra.TextoLog();
    std::cout << "both through the server after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - inicio)
                     .count()
              << " ms\n";
    const int antes = carga.llamadas() + cargaOtra.llamadas();
    EXPECT_TRUE(EsperarA([&] { return carga.llamadas() + cargaOtra.llamadas() > antes + 20; }));
    carga.Parar();
    cargaOtra.Parar();
    // The cause is named once in each log, never as the service's own engine.
    for (const std::string& log : {prueba.TextoLog(), otra.TextoLog()}) {
        EXPECT_LE(Veces(log, "no puede abrir " + bd.string()), rechazos) << log;
        EXPECT_EQ(Veces(log, "no pudo abrir " + bd.string()), 0u) << log;
    }
}

TEST_F(AccesoLocal, TwoServicesOnOneFileBothMoveToAServerStartedAfterThem) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const fs::path bd = servidor.Datos() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    Arrancar(bd, IniJuntoA(servidor), LanzadorJuntoA(servidor));
    DosServiciosPasanAlServidor(
        *this, bd, servidor.Host(), IniJuntoA(servidor), LanzadorJuntoA(servidor),
        [&] { servidor.Arrancar(); }, 1);
    proceso_.reset();  // before its server goes
}

// As the administrator found it: the file was root's with mode 600, and is given to the
// server's user while both services work on it.
TEST_F(AccesoLocal, TwoServicesOnOneFileBothMoveToTheServerOnceItsUserMayOpenIt) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    const passwd* firebird = ::getpwnam("firebird");
    if (::geteuid() != 0 || !firebird) GTEST_SKIP() << "the file is given to the server's user";
    test::CarpetaServidorFirebird carpeta;
    const fs::path bd = carpeta.ruta() / "HOTEL.FDB";
    fs::copy_file(carpeta_.BDHotel(), bd);
    fs::permissions(bd, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::pair<std::string, std::string>> ini = {{"IntervaloServidorLocal", "1"}};
    Arrancar(bd, ini);
    DosServiciosPasanAlServidor(
        *this, bd, "localhost", ini, {},
        [&] {
            ASSERT_EQ(::chown(bd.c_str(), firebird->pw_uid, firebird->pw_gid), 0);
            fs::permissions(bd, fs::perms::group_read | fs::perms::group_write,
                            fs::perm_options::add);
        },
        2);
}

}  // namespace
}  // namespace vivi
