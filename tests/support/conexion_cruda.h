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
    // "127.0.0.2"; the system's choice when empty).
    explicit ConexionCruda(int puerto, const std::string& origen = "");
    ~ConexionCruda();
    ConexionCruda(ConexionCruda&& o) noexcept;
    ConexionCruda& operator=(ConexionCruda&& o) noexcept;

    bool conectado() const { return conectado_; }
    void EnviarBytes(std::string_view b);   // below TLS
    bool Saludar();                         // the TLS handshake, certificate unchecked
    bool Escribir(std::string_view texto);  // through TLS; false unless all of it went
    // What arrives through TLS until the service closes or the limit passes.
    std::string LeerHastaCierre(std::chrono::milliseconds limite);
    // One reply through TLS: its headers and the body their Content-Length announces; what
    // came when the service closes first or the limit passes.
    std::string LeerRespuesta(std::chrono::milliseconds limite);
    // Whether the service closes the connection within the limit (end of stream or reset).
    bool CerradaPorElServicio(std::chrono::milliseconds limite);
    // Closes with a reset instead of an orderly end.
    void Cortar();

  private:
    void PlazoLectura(std::chrono::milliseconds limite);

    int fd_ = -1;
    bool conectado_ = false;
    SSL* ssl_ = nullptr;
};

}  // namespace vivi::test
