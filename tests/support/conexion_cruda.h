#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <string>
#include <string_view>

namespace vivi::test {

// A connection by hand to a loopback port, for what a well-behaved client never does: stay
// silent, leave a handshake or a request half done, send what no client library sends.
class ConexionCruda {
  public:
    // Connects to 127.0.0.1:puerto from `origen` (another loopback address such as
    // "127.0.0.2"; the system's choice when empty). With `ventana`, the socket's receive
    // buffer is that small (in bytes) from the start, and so the window that the client
    // offers: what it does not read soon fills it.
    explicit ConexionCruda(int puerto, const std::string& origen = "", int ventana = 0);
    ~ConexionCruda();
    ConexionCruda(ConexionCruda&& o) noexcept;
    ConexionCruda& operator=(ConexionCruda&& o) noexcept;

    bool conectado() const { return conectado_; }
    void EnviarBytes(std::string_view b);   // below TLS
    bool Saludar();                         // the TLS handshake, certificate unchecked
    // The certificate the service showed in the handshake, DER-encoded ("" before one).
    std::string CertificadoDelServicio() const;
    bool Escribir(std::string_view texto);  // through TLS; false unless all of it went
    // A write that finds no room in the socket for this long fails (a service that has
    // stopped reading), instead of waiting for good.
    void PlazoEscritura(std::chrono::milliseconds limite);
    // At most `maximo` bytes through TLS, as one read gives them; "" when the service closed
    // or nothing came within the limit.
    std::string LeerAlgo(std::size_t maximo, std::chrono::milliseconds limite);
    // What arrives through TLS until the service closes or the limit passes.
    std::string LeerHastaCierre(std::chrono::milliseconds limite);
    // One reply through TLS: its headers and the body their Content-Length announces; what
    // came when the service closes first or the limit passes.
    std::string LeerRespuesta(std::chrono::milliseconds limite);
    // Whether the service closes the connection within the limit (end of stream or reset).
    bool CerradaPorElServicio(std::chrono::milliseconds limite);
    // Whether the service resets the connection within the limit, told without reading
    // anything of what it sent.
    bool CortadaPorElServicio(std::chrono::milliseconds limite);
    // Closes with a reset instead of an orderly end.
    void Cortar();

  private:
    void Plazo(int opcion, std::chrono::milliseconds limite);
    void PlazoLectura(std::chrono::milliseconds limite);

    int fd_ = -1;
    bool conectado_ = false;
    SSL* ssl_ = nullptr;
};

// A client that asks and never reads: a connection from `origen` with a window of a few
// kilobytes that sends `peticiones` requests at once for a path of 7,000 bytes (each answered
// by a 404 of about 7 KB that repeats it) and reads none of the answers. Its answers stall
// in the kernel, and past what the kernel takes in the service, which then stops reading its
// requests too.
ConexionCruda ConexionSorda(int puerto, const std::string& origen, int peticiones = 16);
// Whether the service has ended such a connection after answering all its requests: read
// now, the answers come whole, then the end (a connection whose answers the kernel took
// whole is ended in the ordinary way, leaving them to the kernel to deliver).
bool TerminadaTrasSusRespuestas(ConexionCruda& c, int peticiones = 16);

}  // namespace vivi::test
