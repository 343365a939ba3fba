// The real program under a small file limit, flooded with idle connections by one client:
// the service keeps its files for real clients, serves the others, and stays quiet.
#include "core/app/limite_ficheros.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/service/duzaruv_iva_vuvovu.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/conexion_cruda.h"
#include "support/esperar.h"
#include "support/https_client.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::ConexionCruda;
using test::EsperarA;
using test::RssKb;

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

// A TLS client's first flight (its client hello), made once: the service does the same
// work for every copy.
std::string SaludoTls() {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    BIO* salida = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), salida);
    SSL_set_connect_state(ssl.get());
    SSL_do_handshake(ssl.get());
    char* datos = nullptr;
    const long n = BIO_get_mem_data(salida, &datos);
    return std::string(datos, static_cast<std::size_t>(n));
}

// Connections from each address that finish their handshakes and then send a request a
// byte at a time, one every `cada`, never finishing its head; one that the service closes
// is opened again, as a client that wants to hold them does. Until destroyed.
class PeticionesLentas {
  public:
    PeticionesLentas(int puerto, const std::vector<std::string>& origenes, std::size_t porOrigen,
                     std::chrono::milliseconds cada) {
        for (const auto& origen : origenes)
            for (std::size_t i = 0; i < porOrigen; ++i)
                lentas_.push_back({origen, Abrir(puerto, origen)});
        hilo_ = std::jthread([this, puerto, cada](std::stop_token parar) {
            while (!parar.stop_requested()) {
                for (auto& l : lentas_) {
                    if (!l.conexion.CerradaPorElServicio(std::chrono::milliseconds(0))) continue;
                    l.conexion = Abrir(puerto, l.origen);
                    ++reabiertas_;
                }
                std::this_thread::sleep_for(cada);
                for (auto& l : lentas_) (void)l.conexion.Escribir("a");
            }
        });
    }
    int Reabiertas() const { return reabiertas_; }

  private:
    static ConexionCruda Abrir(int puerto, const std::string& origen) {
        ConexionCruda c(puerto, origen);
        if (c.Saludar())
            (void)c.Escribir("GET /cloud/service/TVivizodOvo/GetRegimenesJSON/ HTTP/1.1\r\nX: ");
        return c;
    }
    struct Lenta {
        std::string origen;
        ConexionCruda conexion;
    };
    std::vector<Lenta> lentas_;
    std::atomic<int> reabiertas_{0};
    std::jthread hilo_;  // last: stops first
};

// The connections that the log says a rule closed, in its lines "Cerradas N" followed by
// `resto` (those written so far: one a minute, and one at the stop for a minute not yet
// over), and how many lines said so.
std::pair<long, int> CerradasSegunElLog(const std::string& log, const std::string& resto) {
    const std::string inicio = "Cerradas ";
    long cerradas = 0;
    int lineas = 0;
    for (auto i = log.find(inicio); i != std::string::npos; i = log.find(inicio, i + 1)) {
        const auto numero = i + inicio.size();
        const auto fin = log.find_first_not_of("0123456789", numero);
        if (fin == numero || log.compare(fin, resto.size(), resto) != 0) continue;
        cerradas += std::stol(log.substr(numero, fin - numero));
        ++lineas;
    }
    return {cerradas, lineas};
}

class LimiteFicheros : public testing::Test {
  protected:
    // `entorno`: variables ("NAME=value") the program gets besides the test's own.
    void Arrancar(const std::string& maxConexiones, std::size_t limiteFicheros = kLimite,
                  const std::vector<std::string>& entorno = {}) {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("Server", "MaxSesiones", std::to_string(kMaxSesiones));
        if (!maxConexiones.empty()) carpeta_.EscribirIni("Server", "MaxConexiones", maxConexiones);
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        const std::string limite = std::to_string(limiteFicheros);
        std::vector<std::string> lanzador;
        if (!entorno.empty()) {
            lanzador.push_back("env");
            lanzador.insert(lanzador.end(), entorno.begin(), entorno.end());
        }
        lanzador.insert(lanzador.end(), {"prlimit", "--nofile=" + limite + ":" + limite, "--"});
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_, std::move(lanzador));
        ASSERT_TRUE(EsperarA([&] { return Registrado("Iniciando servicio"); }));
        ASSERT_TRUE(EsperarA([&] { return Llamar("").status != 0; }));
        EXPECT_TRUE(Registrado("mite de ficheros abiertos: " + limite)) << carpeta_.TextoLog();
    }
    // Stops the service; what its log then says a rule closed (see CerradasSegunElLog).
    std::pair<long, int> CerradasAlParar(const std::string& resto) {
        proceso_->Senal(SIGTERM);
        EXPECT_TRUE(proceso_->Esperar(60s));
        return CerradasSegunElLog(carpeta_.TextoLog(), resto);
    }
    bool Registrado(const std::string& texto) const {
        return carpeta_.TextoLog().find(texto) != std::string::npos;
    }
    // A normal call of the booking engine on a new connection from `origen` (any loopback
    // address when empty), in the session given (a new one when empty).
    test::HttpsResponse Llamar(const std::string& origen, const std::string& sesion = "") const {
        return test::HttpsCall(Peticion(origen, sesion));
    }
    test::HttpsRequest Peticion(const std::string& origen, const std::string& sesion = "") const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                "/cloud/service/TVivizodOvo/GetRegimenesJSON/";
        r.user = "web";
        r.timeout_ms = 5000;
        r.local_address = origen;
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return r;
    }
    // Calls of the booking engine from `origen` every 100 ms, on a new connection each,
    // keeping its session, while `durante` runs: the calls that did not answer 200.
    std::vector<std::string> LlamarMientras(const std::string& origen,
                                            const std::function<void()>& durante,
                                            std::vector<double>* ms = nullptr) const {
        const auto primera = Llamar(origen);
        if (primera.status != 200) return {"first call: " + primera.error};
        const std::string pragma = primera.headers.at("pragma");
        const std::string sesion = pragma.substr(10, pragma.find(',') - 10);
        std::mutex mu;
        std::vector<std::string> fallos;
        std::jthread motor([&](std::stop_token parar) {
            while (!parar.stop_requested()) {
                const auto inicio = std::chrono::steady_clock::now();
                const auto r = Llamar(origen, sesion);
                const std::chrono::duration<double, std::milli> t =
                    std::chrono::steady_clock::now() - inicio;
                std::lock_guard lock(mu);
                if (r.status != 200) fallos.push_back(std::to_string(r.status) + " " + r.error);
                if (ms) ms->push_back(t.count());
                std::this_thread::sleep_for(100ms);
            }
        });
        durante();
        motor.request_stop();
        motor.join();
        return fallos;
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

    // The sockets the service holds (its listeners' among them).
    std::size_t SocketsDelServicio() const {
        std::size_t n = 0;
        std::error_code ec;
        const std::filesystem::path fds = "/proc/" + std::to_string(proceso_->pid()) + "/fd";
        for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
            n += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:");
        }
        return n;
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

// The start's line with the caps, as the log has it.
std::string TopesEnElLog(std::size_t total, std::size_t porIp) {
    return "Conexiones abiertas como mucho: " + std::to_string(total) + " (MaxConexiones), " +
           std::to_string(porIp) + " desde una misma direcci\xF3n (MaxConexionesPorIP)";
}

// A booking engine (from 127.0.0.2, and from 127.0.0.1 beside the flood) that keeps its
// session and calls every 100 ms on a new connection, while one client at 127.0.0.1 opens
// far more idle connections than the cap: first bare TCP ones, then ones whose TLS
// handshakes are done. Each of the engine's calls is answered: the flood's connections
// make room for it (the address's longest waiting ones close), and the service stays
// quiet while they sit. The log says the caps at start, and how many connections were
// closed to make room (here in the line written at the stop).
TEST_F(LimiteFicheros, OneClientsIdleConnectionsShutNoOneOut) {
    constexpr std::size_t kLimiteGrande = 1024;
    constexpr std::size_t kInundacion = 1100;
    ASSERT_GE(ElevarLimiteFicheros(), 2 * kInundacion + 200) << "the test opens this many files";
    Arrancar("", kLimiteGrande);
    const std::size_t tope = MaxConexionesDefecto(kLimiteGrande, kMaxSesiones);
    ASSERT_LT(tope, kInundacion);
    EXPECT_TRUE(Registrado(TopesEnElLog(tope, (tope + 1) / 2))) << carpeta_.TextoLog();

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

    const auto [segunLog, lineas] = CerradasAlParar(
        " conexiones desde 127.0.0.1 en el \xFAltimo minuto para hacer "
        "sitio a otras: " +
        TopesEnElLog(tope, (tope + 1) / 2));
    // Past its share, each of the flood's new connections closed one of its own (the engine's
    // at that address may have made room too).
    EXPECT_GE(segunLog, static_cast<long>(kInundacion - (tope + 1) / 2)) << carpeta_.TextoLog();
    EXPECT_LE(segunLog, static_cast<long>(2 * kInundacion) + llamadas);
    EXPECT_GE(lineas, 1);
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

namespace vivi {
namespace {

using namespace std::chrono_literals;

// Two clients (127.0.0.1 and 127.0.0.3) each hold more connections than their share, each
// connection sending its request a byte a second and opened again whenever the service
// closes it, while a booking engine at 127.0.0.2 calls every 100 ms on a new connection:
// every call is answered. A request still arriving holds its connection no more than a
// silent one does.
TEST_F(LimiteFicheros, TrickledRequestsFromTwoAddressesShutNoOneOut) {
    constexpr std::size_t kTope = 256;  // each address's share is 128
    Arrancar(std::to_string(kTope), 1024);
    std::optional<PeticionesLentas> lentas;
    const auto fallos = LlamarMientras("127.0.0.2", [&] {
        lentas.emplace(puerto_, std::vector<std::string>{"127.0.0.1", "127.0.0.3"}, kTope / 2 + 12,
                       1s);
        std::this_thread::sleep_for(3s);
    });
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " calls failed, first: " << fallos.front();
    // Each share was full: the slow clients' own connections made room for their new ones.
    EXPECT_GT(lentas->Reabiertas(), 0);
}

// Two clients (127.0.0.1 and 127.0.0.3) each fill their share of the cap with connections
// that ask for answers of 7 KB, pipelined, and never read them, while a booking engine at
// 127.0.0.2 calls every 100 ms on a new connection and another at 127.0.0.4 on the
// connection it keeps: every call of both is answered. An answer that its client does not
// take makes room as a silent connection does, and ends its connection after the stall
// time; what the kernel took of it is left to the kernel to deliver.
TEST_F(LimiteFicheros, AnswersNeverReadFromTwoAddressesShutNoOneOut) {
    constexpr std::size_t kTope = 256;  // each address's share is 128
    Arrancar(std::to_string(kTope), 1024);
    std::vector<ConexionCruda> sordas;
    std::vector<std::string> fallos_guardada;
    int llamadas_guardada = 0;
    const auto fallos = LlamarMientras("127.0.0.2", [&] {
        std::jthread guardada([&](std::stop_token parar) {
            test::HttpsClient cliente;
            while (!parar.stop_requested()) {
                const auto r = cliente.Call(Peticion("127.0.0.4"));
                ++llamadas_guardada;
                if (r.status != 200) fallos_guardada.push_back(r.error);
                std::this_thread::sleep_for(100ms);
            }
        });
        // Two clients at each address, as a flood would (the handshakes take most of the
        // time).
        std::vector<std::vector<ConexionCruda>> partes(4);
        {
            std::vector<std::jthread> clientes;
            for (std::size_t h = 0; h < partes.size(); ++h) {
                clientes.emplace_back([&, h] {
                    const char* origen = h % 2 == 0 ? "127.0.0.1" : "127.0.0.3";
                    for (std::size_t i = 0; i < kTope / partes.size(); ++i)
                        partes[h].push_back(test::ConexionSorda(puerto_, origen));
                });
            }
        }
        for (auto& parte : partes) std::move(parte.begin(), parte.end(), std::back_inserter(sordas));
        std::this_thread::sleep_for(3s);
    });
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " calls failed, first: " << fallos.front();
    EXPECT_GE(llamadas_guardada, 10);
    EXPECT_TRUE(fallos_guardada.empty())
        << fallos_guardada.size() << " kept-alive calls failed, first: " << fallos_guardada.front();
    // None took anything of its answers: 10 s after each stopped taking them, the service
    // holds none of them. The kernel took them whole (on loopback it takes far more than
    // these), so each connection was closed in the ordinary way, its answers left to the
    // kernel: a client that reads them now gets them whole. One closed to make room before
    // the service had read all its requests was reset instead.
    EXPECT_TRUE(EsperarA([&] { return SocketsDelServicio() < 16; }, 12s))
        << SocketsDelServicio() << " sockets still open";
    const auto enteras = std::count_if(sordas.begin(), sordas.end(), [](ConexionCruda& c) {
        return test::TerminadaTrasSusRespuestas(c);
    });
    EXPECT_GE(static_cast<std::size_t>(enteras), sordas.size() / 2);
}

// One client opening connections without end, each sending its client hello and leaving,
// beside a booking engine at another address: past its burst, the client's connections
// beyond its rate are closed before their handshakes (no server hello reaches it), so the
// handshakes' work stays bounded, and every call of the engine is answered. The log says
// how many were closed, and why, in one line a minute (here the one written at the stop).
TEST_F(LimiteFicheros, HandshakeChurnFromOneAddressIsCutToItsRate) {
    constexpr int kPorSegundo = 20;
    constexpr int kRafaga = 10 * kPorSegundo;
    carpeta_.EscribirIni("Server", "MaxConexionesPorSegundoIP", std::to_string(kPorSegundo));
    Arrancar("");
    const std::string saludo = SaludoTls();
    std::atomic<int> servidas{0}, cortadas{0};
    std::chrono::duration<double> duracion{};
    const auto fallos = LlamarMientras("127.0.0.2", [&] {
        const auto inicio = std::chrono::steady_clock::now();
        std::vector<std::jthread> clientes;
        for (int h = 0; h < 4; ++h) {
            clientes.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    ConexionCruda c(puerto_, "127.0.0.1");
                    c.EnviarBytes(saludo);
                    // The server hello, or the end before anything.
                    (c.CerradaPorElServicio(5s) ? cortadas : servidas)++;
                }
            });
        }
        clientes.clear();
        duracion = std::chrono::steady_clock::now() - inicio;
    });
    EXPECT_TRUE(fallos.empty()) << fallos.size() << " calls failed, first: " << fallos.front();
    const int tope = kRafaga + static_cast<int>(kPorSegundo * duracion.count()) + 10;
    EXPECT_LE(servidas, tope) << cortadas << " cut in " << duracion.count() << " s";
    EXPECT_GE(servidas, kRafaga);
    EXPECT_EQ(servidas + cortadas, 800);

    const auto [segunLog, lineas] = CerradasAlParar(
        " conexiones nuevas desde 127.0.0.1 en el \xFAltimo minuto sin "
        "atenderlas: pasan de " +
        std::to_string(kPorSegundo) +
        " por segundo, con r\xE1"
        "fagas de " +
        std::to_string(kRafaga) + " (MaxConexionesPorSegundoIP)");
    EXPECT_EQ(segunLog, cortadas.load()) << carpeta_.TextoLog();
    EXPECT_GE(lineas, 1);
    EXPECT_LE(lineas, 2 + static_cast<int>(duracion.count() / 60));
}

// Idle TLS connections (handshakes done, nothing more) hold little memory each: no read or
// write buffers, OpenSSL's own let go while empty.
TEST_F(LimiteFicheros, AnIdleTlsConnectionHoldsNoBuffers) {
    constexpr std::size_t kConexiones = 600;
    // About 16 KB each in a release build (27 under AddressSanitizer), some 75 KB with the
    // record buffers held.
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow memory multiplies the resident size of every allocation
    // (some 120 KB each).
    constexpr long kMaximoKb = 250;
#else
    constexpr long kMaximoKb = 40;
#endif
    ASSERT_GE(ElevarLimiteFicheros(), kConexiones + 200) << "the test opens this many files";
    carpeta_.EscribirIni("Server", "MaxConexionesPorIP", std::to_string(kConexiones + 100));
    std::vector<std::string> entorno;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while (256 MB), and a handshake frees
    // far more than it keeps: without that, the figure is the program's own.
    const char* opciones = std::getenv("ASAN_OPTIONS");
    entorno.push_back("ASAN_OPTIONS=" + std::string(opciones ? opciones : "") +
                      ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#endif
    Arrancar(std::to_string(kConexiones + 100), 4096, entorno);
    const long antes = RssKb(proceso_->pid());
    auto ociosas = AbrirTls(kConexiones);
    std::this_thread::sleep_for(500ms);
    const long despues = RssKb(proceso_->pid());
    std::size_t abiertas = 0;
    for (auto& c : ociosas) abiertas += !c.CerradaPorElServicio(0ms);
    ASSERT_EQ(abiertas, kConexiones);
    EXPECT_LT((despues - antes) / static_cast<long>(kConexiones), kMaximoKb)
        << antes << " kB before, " << despues << " kB with " << kConexiones << " connections";
}

}  // namespace
}  // namespace vivi
