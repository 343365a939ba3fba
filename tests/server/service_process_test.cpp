// The real program, driven from outside as systemd and the clients would.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/app/cerrojo_carpeta.h"
#include "core/ini/ini_file.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/puerto_libre.h"
#include "support/temp_dir.h"
#include "support/zona_horaria.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::CarpetaServicio;
using test::EsperarA;
using test::HttpsCall;
using test::Proceso;

bool Contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// The log says why a service could not listen on `puerto`, and that it stops.
bool SinPuerto(const std::string& log, int puerto) {
    return Contiene(log, ", 2, Error iniciando servicio: bind: Address already in use, ") &&
           Contiene(log, ", 2, El servicio VivizodOvo se detiene: no puede escuchar en el puerto " +
                             std::to_string(puerto) + ".");
}

class ServicioEnMarcha : public testing::Test {
  protected:
    void Arrancar(bool conBD = true) {
        carpeta_.ConCertificado();
        if (conBD) carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(EsperarA([&] { return Contiene(carpeta_.TextoLog(), "Iniciando servicio"); }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("Nada").status != 0; }));
    }
    std::string Url(const std::string& metodo) const {
        return "https://127.0.0.1:" + std::to_string(puerto_) + "/cloud/service/TVivizodOvo/" +
               metodo + "/";
    }
    test::HttpsResponse Llamar(const std::string& metodo, const std::string& user = "",
                               const std::string& sesion = "") const {
        test::HttpsRequest r{.url = Url(metodo), .user = user, .timeout_ms = 5000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return HttpsCall(r);
    }
    static std::string Sesion(const test::HttpsResponse& r) {
        const auto it = r.headers.find("pragma");
        if (it == r.headers.end()) return "";
        const auto ini = it->second.find("dssession=") + 10;
        return it->second.substr(ini, it->second.find(',', ini) - ini);
    }

    CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<Proceso> proceso_;
};

TEST_F(ServicioEnMarcha, UsersOtherThanTheStaffAppGetAConnectionAndKeepTheirSession) {
    Arrancar();
    const std::string linea = std::string("Conexi\xF3n establecida: ");
    auto cuenta = [&] {
        const std::string log = carpeta_.TextoLog();
        std::size_t n = 0;
        for (auto i = log.find(linea); i != std::string::npos; i = log.find(linea, i + 1)) ++n;
        return n;
    };
    const auto antes = cuenta();
    const auto vsmb = Llamar("Nada", "VSMB");
    EXPECT_EQ(vsmb.status, 404);
    EXPECT_FALSE(Sesion(vsmb).empty());
    EXPECT_EQ(cuenta(), antes);
    const auto web = Llamar("Nada", "vsmb");
    const std::string id = Sesion(web);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(cuenta(), antes + 1);
    EXPECT_FALSE(Contiene(carpeta_.TextoLog(), "Error abriendo conexi")) << carpeta_.TextoLog();

    const auto segunda = Llamar("Nada", "vsmb", id);
    EXPECT_EQ(segunda.status, 404);
    EXPECT_EQ(Sesion(segunda), id);
    EXPECT_EQ(Llamar("Nada", "", "nosuchsession").status, 403);
}

// The program publishes the methods of every subsystem: one of each answers over HTTPS.
TEST_F(ServicioEnMarcha, PublishesTheMethodsOfEverySubsystem) {
    Arrancar();
    struct Caso {
        const char* llamada;
        const char* usuario;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"GetRegimenesJSON", "web"},
             {"GetHabitacionesLibresTipo/DOB/2030-05-10/2030-05-12", "web"},
             {"HacerLogin/nadie%40example.com/clave", "web"},
             {"GetFacturasCliente/1", "web"},
             {"GetOcupacionMensual/2026", "web"},
             {"GetPrimerCodigoLibreFormaPago", "web"},
             {"Conectado", "VSMB"},
             {"GetListaBD", "VSMB"},
         }) {
        const auto r = Llamar(c.llamada, c.usuario);
        EXPECT_EQ(r.status, 200) << c.llamada << ": " << r.body;
        EXPECT_TRUE(Contiene(r.body, "\"result\"")) << c.llamada << ": " << r.body;
    }
}

TEST_F(ServicioEnMarcha, PauseStopsTheListenerAndContinueBringsItBackOnTheSamePort) {
    Arrancar(false);
    // Written just after the listener opens, so a call may be answered a moment before.
    EXPECT_TRUE(EsperarA([&] {
        return Contiene(
            TIniFile(carpeta_.Datos() / "VivizodOvo.ini").ReadString("Server", "URL DS", ""),
            ":" + std::to_string(puerto_) + "/cloud/service/TVivizodOvo/");
    }));
    proceso_->Senal(SIGUSR1);
    EXPECT_TRUE(EsperarA([&] { return Llamar("Nada").status == 0; }));
    proceso_->Senal(SIGUSR2);
    EXPECT_TRUE(EsperarA([&] { return Llamar("Nada").status == 404; }));
    proceso_->Senal(SIGTERM);
    EXPECT_EQ(proceso_->Esperar(30s), std::optional<int>(0));
}

// A process without its port would hold the data folder from any start that could serve
// it: it says why and ends with an error, and systemd starts it again later. At the start
// and at a continue after a pause (another program took the port meanwhile) alike.
TEST_F(ServicioEnMarcha, APortTakenDuringAPauseEndsTheProcessAtTheContinue) {
    Arrancar(false);
    proceso_->Senal(SIGUSR1);
    ASSERT_TRUE(EsperarA([&] { return Llamar("Nada").status == 0; }));
    std::optional<test::PuertoTomado> otro;
    ASSERT_TRUE(EsperarA([&] { return otro.emplace(true, puerto_).tomado(); }));
    proceso_->Senal(SIGUSR2);
    EXPECT_EQ(proceso_->Esperar(60s), std::optional<int>(1));
    EXPECT_TRUE(SinPuerto(carpeta_.TextoLog(), puerto_)) << carpeta_.TextoLog();
}

// The socket systemd gives a Type=notify service (NOTIFY_SOCKET): the states it was sent.
class SocketSystemd {
  public:
    SocketSystemd() : ruta_(dir_.path() / "notify") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, ruta_.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    }
    ~SocketSystemd() { ::close(fd_); }
    SocketSystemd(const SocketSystemd&) = delete;
    SocketSystemd& operator=(const SocketSystemd&) = delete;
    std::string Variable() const { return "NOTIFY_SOCKET=" + ruta_.string(); }
    // The next state sent within `limite`; empty when none came.
    std::string Siguiente(std::chrono::milliseconds limite = 60s) const {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(limite.count())) != 1) return "";
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

  private:
    test::TempDir dir_;
    std::filesystem::path ruta_;
    int fd_ = -1;
};

// The real program started without its certificate under systemd's notify socket
// (NOTIFY_SOCKET), its standard error in a file.
class ServicioArranque : public testing::Test {
  protected:
    // `entorno`: variables ("NAME=value") the program gets besides the test's own.
    void ArrancarSinCertificado(const std::vector<std::string>& entorno = {}) {
        c_.EscribirIni("Server", "HttpPort", std::to_string(puerto_));
        std::vector<std::string> lanzador = {"env", systemd_.Variable()};
        lanzador.insert(lanzador.end(), entorno.begin(), entorno.end());
        lanzador.insert(lanzador.end(), {"sh", "-c", "exec \"$@\" 2>\"$0\"", consola_.string()});
        p_.emplace(std::vector<std::string>{"--appdata", c_.AppData().string()}, lanzador);
    }
    test::HttpsResponse Llamar() const {
        return HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                 "/cloud/service/TVivizodOvo/Nada/",
                          .timeout_ms = 2000});
    }
    std::string Consola() const { return test::LeerFichero(consola_); }
    std::string Cert() const { return (c_.Datos() / "Cert").string(); }

    CarpetaServicio c_;
    const int puerto_ = test::PuertoLibre();
    const SocketSystemd systemd_;
    const std::filesystem::path consola_ = c_.AppData() / "consola.txt";
    std::optional<Proceso> p_;
};

TEST_F(ServicioArranque, APortHeldByAnotherProgramLogsWhyAndExitsNonZero) {
    CarpetaServicio c;
    c.ConCertificado();
    const test::PuertoTomado otro(true);
    c.EscribirIni("Server", "HttpPort", std::to_string(otro.puerto()));
    Proceso p({"--appdata", c.AppData().string()});
    EXPECT_EQ(p.Esperar(60s), std::optional<int>(1));
    EXPECT_TRUE(SinPuerto(c.TextoLog(), otro.puerto())) << c.TextoLog();
    // Nothing of it holds the folder any longer.
    EXPECT_NO_THROW(CerrojoCarpeta(c.Datos()));
}

// Without its certificate the service logs why and runs without a listener, and systemd's
// status and the console say why too; once the certificate is there, a pause and a
// continue open the port (before the minute's retry), and the status says it runs.
TEST_F(ServicioArranque, MissingCertificateLogsAndKeepsRunningWithoutListener) {
    ArrancarSinCertificado();
    const std::string motivo =
        "Error cargando los certificados. Aseg\xC3\xBArese de que est\xC3\xA1n en " + Cert();
    EXPECT_EQ(systemd_.Siguiente(), "READY=1\nSTATUS=VivizodOvo no escucha: " + motivo +
                                        " (lo intenta de nuevo cada minuto)");
    ASSERT_TRUE(
        EsperarA([&] { return Contiene(c_.TextoLog(), "Error cargando los certificados"); }));
    EXPECT_TRUE(Contiene(Consola(), motivo)) << Consola();
    EXPECT_TRUE(std::filesystem::exists(c_.Datos() / "data" / "VSWS.SISTEMA.FDB"));
    EXPECT_FALSE(p_->Esperar(500ms));
    EXPECT_EQ(Llamar().status, 0);

    c_.ConCertificado();
    p_->Senal(SIGUSR1);
    EXPECT_EQ(systemd_.Siguiente(), "STATUS=VivizodOvo en pausa");
    p_->Senal(SIGUSR2);
    EXPECT_EQ(systemd_.Siguiente(), "STATUS=VivizodOvo en marcha");
    EXPECT_EQ(Llamar().status, 404);
}

// A start without its certificate listens as soon as the certificate is there, with no
// one's help, and says so once (the log, systemd's status); a renewal whose key is half
// written at a pause and a continue leaves the service answering with the certificate it
// had, and the log and the console say why.
TEST_F(ServicioArranque, ACertificateThatDoesNotLoadNeverLeavesItDeaf) {
    ArrancarSinCertificado({"VIVIZODOVO_REINTENTO_CERTIFICADO_MS=200"});
    EXPECT_TRUE(systemd_.Siguiente().starts_with("READY=1\nSTATUS=VivizodOvo no escucha: "));
    std::this_thread::sleep_for(600ms);  // a few retries without it
    c_.ConCertificado();
    EXPECT_EQ(systemd_.Siguiente(5s), "STATUS=VivizodOvo en marcha");
    EXPECT_EQ(Llamar().status, 404);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(test::Veces(c_.TextoLog(), "Error cargando los certificados"), 1u) << c_.TextoLog();
    EXPECT_EQ(test::Veces(Consola(), "Error cargando los certificados"), 1u) << Consola();
    EXPECT_EQ(
        test::Veces(c_.TextoLog(), ", 0, Certificados cargados: VivizodOvo escucha en el puerto " +
                                       std::to_string(puerto_)),
        1u);

    p_->Senal(SIGUSR1);
    EXPECT_EQ(systemd_.Siguiente(), "STATUS=VivizodOvo en pausa");
    const auto clave = c_.Datos() / "Cert" / "server.key";
    std::filesystem::resize_file(clave, std::filesystem::file_size(clave) / 2);
    p_->Senal(SIGUSR2);
    EXPECT_EQ(systemd_.Siguiente(), "STATUS=VivizodOvo en marcha");
    EXPECT_EQ(Llamar().status, 404);
    const std::string motivo =
        "Error cargando los certificados de " + Cert() +
        "; se sigue escuchando con los anteriores: Could not load certificate";
    EXPECT_TRUE(Contiene(c_.TextoLog(), ", 2, " + motivo)) << c_.TextoLog();
    EXPECT_TRUE(Contiene(Consola(), motivo)) << Consola();
}

// The daily restart that falls in an administrator's pause: the program's clock in the
// 03:00 hour (a zone where it is about 03:30) and its hourly look at the clock made every
// 3 s, the first one after the pause. The service stays paused, with no new process (which
// would listen and open the hotel database), and restarts at the continue; systemd is told
// of a restart in place, never of a stop, which would have it kill the new image.
TEST(ReinicioDiario, APausedServiceStaysPausedThroughItAndRestartsAtTheContinue) {
    CarpetaServicio c;
    c.ConCertificado();
    const SocketSystemd systemd;
    std::optional<Proceso> p;
    const int puerto = test::ArrancarEnPuertoLibre(
        p, c,
        {"env", systemd.Variable(), "TZ=" + test::ZonaQueMarca(3, 30),
         "VIVIZODOVO_INTERVALO_REINICIO_MS=3000"});
    const auto llamar = [&] {
        return HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                 "/cloud/service/TVivizodOvo/Nada/",
                          .timeout_ms = 2000})
            .status;
    };
    const auto inicios = [&] { return test::Veces(c.TextoLog(), ", 0, Iniciando servicio"); };
    ASSERT_EQ(systemd.Siguiente(), "READY=1\nSTATUS=VivizodOvo en marcha");
    p->Senal(SIGUSR1);
    ASSERT_EQ(systemd.Siguiente(), "STATUS=VivizodOvo en pausa");

    ASSERT_TRUE(EsperarA([&] { return Contiene(c.TextoLog(), "Reinicio del servicio aplazado"); },
                         10s))
        << c.TextoLog();
    EXPECT_EQ(systemd.Siguiente(200ms), "");
    EXPECT_EQ(inicios(), 1u);
    EXPECT_EQ(llamar(), 0);

    p->Senal(SIGUSR2);
    EXPECT_EQ(systemd.Siguiente(), "STATUS=VivizodOvo se reinicia");
    const std::string reinicio = systemd.Siguiente();
    EXPECT_TRUE(reinicio.starts_with("RELOADING=1\nMONOTONIC_USEC=")) << reinicio;
    EXPECT_TRUE(reinicio.ends_with("\nSTATUS=VivizodOvo se reinicia")) << reinicio;
    EXPECT_EQ(systemd.Siguiente(), "READY=1\nSTATUS=VivizodOvo en marcha");
    EXPECT_EQ(llamar(), 404);
    EXPECT_EQ(inicios(), 2u);
    EXPECT_FALSE(p->Esperar(0ms));  // the same process, a new image
    // (Still in the 03:00 hour, the new image restarts again 3 s after its start: a stop
    // then may find it between two images.)
    p->Senal(SIGTERM);
    EXPECT_TRUE(p->Esperar(30s));
}

struct CasoFallo {
    std::string nombre;
    std::string version;  // "" : BD names a missing file
    std::string linea;
};

class ArranqueFallidoTest : public testing::TestWithParam<CasoFallo> {};

TEST_P(ArranqueFallidoTest, LogsAndExitsNonZero) {
    CarpetaServicio c;
    const auto bd = GetParam().version.empty() ? c.Datos() / "NOEXISTE.FDB"
                                               : c.BDHotel(GetParam().version);
    c.EscribirIni("DB Access", "BD", bd.string());
    Proceso p({"--appdata", c.AppData().string()});
    const auto estado = p.Esperar(60s);
    ASSERT_TRUE(estado);
    EXPECT_NE(*estado, 0);
    EXPECT_TRUE(Contiene(c.TextoLog(), ", 2, " + GetParam().linea)) << c.TextoLog();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ArranqueFallidoTest,
    testing::Values(CasoFallo{"OldHotelDatabase", "0.0.0.1",
                              "No es posible iniciar el servicio. La versi"},
                    CasoFallo{"MissingHotelDatabase", "",
                              "No se puede abrir la base de datos seleccionada: "}),
    [](const auto& info) { return info.param.nombre; });

}  // namespace
}  // namespace vivi
