// The real program under a small file limit, flooded with idle TCP connections that never
// start TLS: the service keeps its files for real clients and its listener stays quiet.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/service/duzaruv_iva_vuvovu.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::EsperarA;

constexpr std::size_t kLimite = 256;
constexpr std::size_t kMaxSesiones = 20;
// Most of the processor time that the service may take while the connections sit idle.
constexpr double kCpuMaxima = 0.3;

// A plain TCP connection to the service that sends nothing.
class Inactiva {
  public:
    explicit Inactiva(int puerto) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(puerto));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }
    Inactiva(Inactiva&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Inactiva& operator=(Inactiva&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Inactiva() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Closes with a reset instead of an orderly end.
    void Cortar() {
        linger l{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(std::exchange(fd_, -1));
    }

    // Whether the service closes it within the limit (end of stream or reset).
    bool CerradaPorElServicio(std::chrono::milliseconds limite) const {
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(limite.count())) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
    }

  private:
    int fd_;
};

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
    void Arrancar(const std::string& maxConexiones) {
        carpeta_.ConCertificado();
        puerto_ = test::PuertoLibre();
        carpeta_.EscribirIni("Server", "HttpPort", std::to_string(puerto_));
        carpeta_.EscribirIni("Server", "MaxSesiones", std::to_string(kMaxSesiones));
        if (!maxConexiones.empty()) carpeta_.EscribirIni("Server", "MaxConexiones", maxConexiones);
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
        const std::string limite = std::to_string(kLimite);
        proceso_.emplace(
            std::vector<std::string>{"--appdata", carpeta_.AppData().string()},
            std::vector<std::string>{"prlimit", "--nofile=" + limite + ":" + limite, "--"});
        ASSERT_TRUE(EsperarA([&] { return Registrado("Iniciando servicio"); }));
        ASSERT_TRUE(EsperarA([&] { return Llamar().status != 0; }));
        EXPECT_TRUE(Registrado("mite de ficheros abiertos: " + limite)) << carpeta_.TextoLog();
    }
    bool Registrado(const std::string& texto) const {
        return carpeta_.TextoLog().find(texto) != std::string::npos;
    }
    // A normal call of the booking engine, from a client of its own.
    test::HttpsResponse Llamar() const {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                "/cloud/service/TVivizodOvo/GetRegimenesJSON/";
        r.user = "web";
        r.timeout_ms = 5000;
        return test::HttpsCall(r);
    }
    std::vector<Inactiva> Abrir(std::size_t n) const {
        std::vector<Inactiva> v;
        for (std::size_t i = 0; i < n; ++i) v.emplace_back(puerto_);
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

// The default cap leaves the files that sessions need: connections beyond it are closed at
// once (a client learns it at once instead of waiting for a handshake that never comes),
// and a client served once some are given back.
TEST_F(LimiteFicheros, ConnectionsBeyondTheDefaultCapAreClosedAtOnce) {
    Arrancar("");
    const std::size_t tope = MaxConexionesDefecto(kLimite, kMaxSesiones);
    ASSERT_LT(tope + kMaxSesiones, kLimite);
    auto retenidas = Abrir(tope);
    std::this_thread::sleep_for(300ms);  // all accepted and counted
    const auto sobrantes = Abrir(10);
    for (const auto& s : sobrantes) EXPECT_TRUE(s.CerradaPorElServicio(2s));

    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(Llamar().status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    EXPECT_LT(CpuDurante(1500ms), kCpuMaxima);

    retenidas.erase(retenidas.begin(), retenidas.begin() + 10);
    EXPECT_TRUE(EsperarA([&] { return Llamar().status == 200; }, 5s));
    std::size_t cerradas = 0;
    for (const auto& s : retenidas) cerradas += s.CerradaPorElServicio(0ms);
    EXPECT_EQ(cerradas, 0u);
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
    EXPECT_TRUE(EsperarA([&] { return Llamar().status == 200; }, 5s)) << carpeta_.TextoLog();
    EXPECT_LT(CpuDurante(1000ms), kCpuMaxima);
}

}  // namespace
}  // namespace vivi
