// The real program under a small file limit, flooded with idle connections by one client:
// the service keeps its files for real clients, serves the others, and stays quiet.
#include "core/app/limite_ficheros.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/service/duzaruv_iva_vuvovu.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/conexion_cruda.h"
#include "support/https_client.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::ConexionCruda;
using test::EsperarA;

constexpr std::size_t kLimite = 256;
constexpr std::size_t kMaxSesiones = 20;
// Most of the processor time that the service may take while the connections sit idle.
constexpr double kCpuMaxima = 0.3;

// utime + stime of a process, in seconds.
double TiempoCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis start at the 3rd (state); utime and
    // stime are the 14th and 15th.
    std::istringstream campos(stat.substr(stat.rfind(')') + 2));
    std::string campo;
    for (int i = 3; i < 14; ++i) campos >> campo;
    long utime = 0, stime = 0;
    campos >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class LimiteFicheros : public testing::Test {
  protected:
    void Arrancar(const std::string& maxConexiones, std::size_t limiteFicheros = kLimite) {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("Server", "MaxSesiones", std::to_string(kMaxSesiones));
        if (!maxConexiones.empty()) carpeta_.EscribirIni("Server", "MaxConexiones", maxConexiones);
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        const std::string limite = std::to_string(limiteFicheros);
        puerto_ = test::ArrancarEnPuertoLibre(
            proceso_, carpeta_,
            std::vector<std::string>{"prlimit", "--nofile=" + limite + ":" + limite, "--"});
        ASSERT_TRUE(EsperarA([&] { return Registrado("Iniciando servicio"); }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("").status != 0; }));
        EXPECT_TRUE(Registrado("mite de ficheros abiertos: " + limite)) << carpeta_.TextoLog();
    }
    bool Registrado(const std::string& texto) const {
        return carpeta_.TextoLog().find(texto) != std::string::npos;
    }
    // A normal call of the booking engine on a new connection from `origen` (any loopback
    // address when empty), in the session given (a new one when empty).
    test::HttpsResponse Llamar(const std::string& origen, const std::string& sesion = "") const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                "/cloud/service/TVivizodOvo/GetRegimenesJSON/";
        r.user = "web";
        r.timeout_ms = 5000;
        r.local_address = origen;
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return test::HttpsCall(r);
    }
    // Connections from 127.0.0.1 that send nothing.
    std::vector<ConexionCruda> Abrir(std::size_t n) const {
        std::vector<ConexionCruda> v;
        for (std::size_t i = 0; i < n; ++i) {
            v.emplace_back(puerto_, "127.0.0.1");
            if (!v.back().conectado()) throw std::runtime_error("connect failed");
        }
        return v;
    }
    // Connections from 127.0.0.1 that finish their TLS handshakes and send nothing more,
    // made by a few clients at once as a flood would (the handshakes take most of the time).
    std::vector<ConexionCruda> AbrirTls(std::size_t n) const {
        constexpr std::size_t kClientes = 4;
        std::vector<std::vector<ConexionCruda>> partes(kClientes);
        {
            std::vector<std::jthread> clientes;
            for (auto& parte : partes) {
                clientes.emplace_back([&, n] {
                    for (std::size_t i = 0; i < n / kClientes; ++i) {
                        parte.emplace_back(puerto_, "127.0.0.1");
                        if (parte.back().conectado()) (void)parte.back().Saludar();
                    }
                });
            }
        }
        std::vector<ConexionCruda> v;
        for (auto& parte : partes) std::move(parte.begin(), parte.end(), std::back_inserter(v));
        return v;
    }
    // The share of one core that the service takes over a while.
    double CpuDurante(std::chrono::milliseconds rato) const {
        const double antes = TiempoCpu(proceso_->pid());
        const auto inicio = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(rato);
        const std::chrono::duration<double> pasado = std::chrono::steady_clock::now() - inicio;
        return (TiempoCpu(proceso_->pid()) - antes) / pasado.count();
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

// A booking engine (from 127.0.0.2, and from 127.0.0.1 beside the flood) that keeps its
// session and calls every 100 ms on a new connection, while one client at 127.0.0.1 opens
// far more idle connections than the cap: first bare TCP ones, then ones whose TLS
// handshakes are done. Each of the engine's calls is answered: the flood's connections
// make room for it (the address's longest waiting ones close), and the service stays
// quiet while they sit.
TEST_F(LimiteFicheros, OneClientsIdleConnectionsShutNoOneOut) {
    constexpr std::size_t kLimiteGrande = 1024;
    constexpr std::size_t kInundacion = 1100;
    ASSERT_GE(ElevarLimiteFicheros(), 2 * kInundacion + 200) << "the test opens this many files";
    Arrancar("", kLimiteGrande);
    const std::size_t tope = MaxConexionesDefecto(kLimiteGrande, kMaxSesiones);
    ASSERT_LT(tope, kInundacion);

    struct Cliente {
        std::string origen;
        std::string sesion;
    };
    std::vector<Cliente> clientes = {{"127.0.0.2", ""}, {"127.0.0.1", ""}};
    for (auto& c : clientes) {
        const auto r = Llamar(c.origen);
        ASSERT_EQ(r.status, 200) << r.error;
        const std::string pragma = r.headers.at("pragma");
        c.sesion = pragma.substr(10, pragma.find(',') - 10);
    }
    std::mutex mu;
    std::vector<std::string> fallos;
    int llamadas = 0;
    std::jthread motor([&](std::stop_token parar) {
        while (!parar.stop_requested()) {
            for (const auto& c : clientes) {
                const auto r = Llamar(c.origen, c.sesion);
                std::lock_guard lock(mu);
                ++llamadas;
                if (r.status != 200)
                    fallos.push_back(c.origen + ": " + std::to_string(r.status) + " " + r.error);
            }
            std::this_thread::sleep_for(100ms);
        }
    });

    auto tcp = Abrir(kInundacion);
    auto tls = AbrirTls(kInundacion);
    std::this_thread::sleep_for(1s);  // the engine calls on beside what the flood holds
    motor.request_stop();
    motor.join();
    EXPECT_GE(llamadas, 10);
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " calls failed, first: " << fallos.front();
    // The service only waits for what the flood holds.
    EXPECT_LT(CpuDurante(1500ms), kCpuMaxima);

    // The flood keeps no more than its address's share, the newest: those that waited
    // longest went first.
    std::size_t abiertas = 0;
    for (auto* conexiones : {&tcp, &tls}) {
        for (auto& c : *conexiones) abiertas += !c.CerradaPorElServicio(0ms);
    }
    EXPECT_LE(abiertas, (tope + 1) / 2);
    EXPECT_TRUE(tcp.back().CerradaPorElServicio(0ms));
    EXPECT_FALSE(tls.back().CerradaPorElServicio(0ms));
}

// A cap set above what the files allow: accepts fail for want of files. The listener waits
// between tries instead of spinning a core, and serves again once files are given back.
TEST_F(LimiteFicheros, AnAcceptWithoutFilesWaitsAndServesOnceFilesAreFree) {
    Arrancar("1000");
    // Under UndefinedBehaviorSanitizer, the first check of a type's dynamic type needs a free
    // file (it probes memory through a pipe); a connection that ends and one that is reset
    // make the service meet the errors of a closing client while files are still free.
    {
        auto previas = Abrir(2);
        previas[1].Cortar();
    }
    std::this_thread::sleep_for(200ms);
    auto retenidas = Abrir(kLimite + 44);
    std::this_thread::sleep_for(300ms);  // the service is out of files by now
    EXPECT_LT(CpuDurante(1500ms), kCpuMaxima);

    retenidas.erase(retenidas.begin(), retenidas.begin() + retenidas.size() / 2);
    EXPECT_TRUE(EsperarA([&] { return Llamar("").status == 200; }, 5s)) << carpeta_.TextoLog();
    EXPECT_LT(CpuDurante(1000ms), kCpuMaxima);
}

}  // namespace
}  // namespace vivi
