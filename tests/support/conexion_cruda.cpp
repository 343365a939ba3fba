#include "support/conexion_cruda.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <memory>
#include <utility>

#include "support/test_cert.h"

namespace vivi::test {
namespace {

// One client context for every connection: building one per connection would cost more
// than the handshake in the tests that open a thousand.
SSL_CTX* ContextoCliente() {
    static const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx = [] {
        // A write into a connection that the service reset must fail, not end the program.
        ::signal(SIGPIPE, SIG_IGN);
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> c(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
        SSL_CTX_set_verify(c.get(), SSL_VERIFY_NONE, nullptr);
        return c;
    }();
    return ctx.get();
}

sockaddr_in Direccion(const std::string& ip, int puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

}  // namespace

ConexionCruda::ConexionCruda(int puerto, const std::string& origen, int ventana)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) return;
    if (ventana > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ventana, sizeof ventana);
    if (!origen.empty()) {
        // The port is chosen at the connect, as without a bind: a bound port would be kept
        // from every other socket, such as the listener of a service that another test
        // starts on a port it found free a moment ago.
        const int si = 1;
        ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &si, sizeof si);
        const sockaddr_in local = Direccion(origen, 0);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;
    }
    const sockaddr_in a = Direccion("127.0.0.1", puerto);
    conectado_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

ConexionCruda::~ConexionCruda() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
}

ConexionCruda::ConexionCruda(ConexionCruda&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      conectado_(std::exchange(o.conectado_, false)),
      ssl_(std::exchange(o.ssl_, nullptr)) {}

ConexionCruda& ConexionCruda::operator=(ConexionCruda&& o) noexcept {
    std::swap(fd_, o.fd_);
    std::swap(conectado_, o.conectado_);
    std::swap(ssl_, o.ssl_);
    return *this;
}

void ConexionCruda::EnviarBytes(std::string_view b) {
    (void)::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
}

bool ConexionCruda::Saludar() {
    ssl_ = SSL_new(ContextoCliente());
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
}

std::string ConexionCruda::CertificadoDelServicio() const {
    if (ssl_ == nullptr) return "";
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl_), X509_free);
    return cert ? CertificadoDer(cert.get()) : "";
}

bool ConexionCruda::Escribir(std::string_view texto) {
    // Piece by piece, as client libraries send a body: a write after the service has gone
    // fails instead of vanishing into the socket's buffer.
    constexpr std::size_t kTrozo = 16 * 1024;
    for (std::size_t hecho = 0; hecho < texto.size(); hecho += kTrozo) {
        const auto trozo = texto.substr(hecho, kTrozo);
        if (SSL_write(ssl_, trozo.data(), static_cast<int>(trozo.size())) !=
            static_cast<int>(trozo.size()))
            return false;
    }
    return true;
}

void ConexionCruda::Plazo(int opcion, std::chrono::milliseconds limite) {
    timeval t{.tv_sec = static_cast<time_t>(limite.count() / 1000),
              .tv_usec = static_cast<suseconds_t>(limite.count() % 1000 * 1000)};
    if (limite.count() == 0) t.tv_usec = 1;  // 0 would mean no limit at all
    ::setsockopt(fd_, SOL_SOCKET, opcion, &t, sizeof t);
}

void ConexionCruda::PlazoLectura(std::chrono::milliseconds limite) { Plazo(SO_RCVTIMEO, limite); }

void ConexionCruda::PlazoEscritura(std::chrono::milliseconds limite) {
    Plazo(SO_SNDTIMEO, limite);
}

std::string ConexionCruda::LeerAlgo(std::size_t maximo, std::chrono::milliseconds limite) {
    PlazoLectura(limite);
    std::string leido(maximo, '\0');
    const int n = SSL_read(ssl_, leido.data(), static_cast<int>(maximo));
    leido.resize(static_cast<std::size_t>(std::max(n, 0)));
    return leido;
}

std::string ConexionCruda::LeerHastaCierre(std::chrono::milliseconds limite) {
    PlazoLectura(limite);
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string leido;
    char trozo[4096];
    while (std::chrono::steady_clock::now() < fin) {
        const int n = SSL_read(ssl_, trozo, sizeof trozo);
        if (n <= 0) break;
        leido.append(trozo, static_cast<std::size_t>(n));
    }
    return leido;
}

std::string ConexionCruda::LeerRespuesta(std::chrono::milliseconds limite) {
    PlazoLectura(limite);
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string leido;
    char c;
    // Byte by byte: nothing of what follows the reply is taken from the connection.
    while (leido.find("\r\n\r\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() >= fin || SSL_read(ssl_, &c, 1) <= 0) return leido;
        leido += c;
    }
    std::size_t largo = 0;
    std::string cabeceras = leido;
    std::transform(cabeceras.begin(), cabeceras.end(), cabeceras.begin(),
                   [](unsigned char x) { return static_cast<char>(std::tolower(x)); });
    if (const auto i = cabeceras.find("\r\ncontent-length:"); i != std::string::npos)
        largo = std::stoul(cabeceras.substr(i + 17));
    const std::size_t total = leido.size() + largo;
    while (leido.size() < total) {
        if (std::chrono::steady_clock::now() >= fin || SSL_read(ssl_, &c, 1) <= 0) break;
        leido += c;
    }
    return leido;
}

bool ConexionCruda::CerradaPorElServicio(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (true) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
            fin - std::chrono::steady_clock::now());
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long>(falta.count(), 0))) <= 0) return false;
        char c;
        if (ssl_ == nullptr) return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
        // Through TLS, so that the session tickets that the service sends after its
        // handshake are not taken for a reply.
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        const int n = SSL_read(ssl_, &c, 1);
        const int error = SSL_get_error(ssl_, n);
        ::fcntl(fd_, F_SETFL, flags);
        if (n > 0) return false;
        if (error != SSL_ERROR_WANT_READ) return true;
    }
}

bool ConexionCruda::CortadaPorElServicio(std::chrono::milliseconds limite) {
    // Asked for nothing, poll still tells a reset (an error, both ways shut).
    pollfd p{.fd = fd_, .events = 0, .revents = 0};
    return ::poll(&p, 1, static_cast<int>(limite.count())) > 0 &&
           (p.revents & (POLLERR | POLLHUP)) != 0;
}

void ConexionCruda::Cortar() {
    linger l{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(std::exchange(fd_, -1));
}

namespace {

constexpr std::size_t kCaminoSordo = 7000;

}  // namespace

ConexionCruda ConexionSorda(int puerto, const std::string& origen, int peticiones) {
    ConexionCruda c(puerto, origen, 4096);
    if (!c.Saludar()) return c;
    const std::string peticion =
        "GET /" + std::string(kCaminoSordo, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string todas;
    for (int i = 0; i < peticiones; ++i) todas += peticion;
    // What the service no longer reads once its answers stall is left unsent.
    c.PlazoEscritura(std::chrono::seconds(2));
    (void)c.Escribir(todas);
    return c;
}

bool TerminadaTrasSusRespuestas(ConexionCruda& c, int peticiones) {
    // Each answer is a 404 that repeats its path; on loopback the kernel hands what it holds
    // at once.
    const std::string leido = c.LeerHastaCierre(std::chrono::milliseconds(300));
    int respuestas = 0;
    for (auto i = leido.find("HTTP/1.1 404 "); i != std::string::npos;
         i = leido.find("HTTP/1.1 404 ", i + 1))
        ++respuestas;
    return respuestas == peticiones &&
           leido.ends_with("/" + std::string(kCaminoSordo, 'a') + "\"}") &&
           c.CerradaPorElServicio(std::chrono::milliseconds(0));
}

}  // namespace vivi::test
