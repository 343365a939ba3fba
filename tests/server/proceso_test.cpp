// The helper that starts the program for the other tests here: a port found free and then
// taken by another process before the program binds it must not fail the test.
#include "proceso.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/https_client.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

std::size_t Cuenta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

// A socket of this process on a loopback port: bound alone, as a client's connection or a
// server about to listen holds it, or listening.
class PuertoTomado {
  public:
    explicit PuertoTomado(bool escuchando) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        puerto_ = ntohs(a.sin_port);
        if (escuchando) ::listen(fd_, 1);
    }
    ~PuertoTomado() { ::close(fd_); }
    int puerto() const { return puerto_; }

  private:
    int fd_;
    int puerto_ = 0;
};

TEST(ArrancarEnPuertoLibre, APortTakenBeforeTheProgramBindsItIsGivenUpForAnother) {
    for (const bool escuchando : {false, true}) {
        SCOPED_TRACE(escuchando ? "taken by a listener" : "taken by a bound socket");
        test::CarpetaServicio carpeta;
        carpeta.ConCertificado();
        const PuertoTomado tomado(escuchando);
        std::vector<int> elegidos;
        std::optional<test::Proceso> proceso;
        const int puerto = test::ArrancarEnPuertoLibre(proceso, carpeta, {}, 60s, [&] {
            elegidos.push_back(elegidos.empty() ? tomado.puerto() : test::PuertoLibre());
            return elegidos.back();
        });
        // More tries than two only where other processes on the machine took ports too.
        ASSERT_GE(elegidos.size(), 2u);
        EXPECT_EQ(elegidos[0], tomado.puerto());
        EXPECT_EQ(puerto, elegidos.back());
        EXPECT_EQ(test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                          "/cloud/service/TVivizodOvo/Nada/",
                                   .timeout_ms = 5000})
                      .status,
                  404);
        // Every try given up was stopped once it had come as far as the bind, not before.
        EXPECT_EQ(Cuenta(carpeta.TextoLog(), "Error iniciando servicio: bind: "),
                  elegidos.size() - 1);
    }
}

}  // namespace
}  // namespace vivi
