#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vivi::test {

// A TCP relay on a loopback port of its own to a local port: what a network between the
// service and a database server does, and what it does when that server goes away. Cut
// drops every connection and refuses new ones (a stopped server); Resume accepts again
// on the same port (the server started again).
//
// Armed with CortarEnCommit, it breaks the connection on which a client next sends a
// Firebird commit (op_commit; the server must not encrypt its wire, WireCrypt = Disabled):
// before the request reaches the server, or once the server has answered it, dropping the
// answer (the server made the commit durable and the client never hears of it).
class ReleTcp {
  public:
    enum class Commit {
        kPeticion,           // the request is dropped: the server never has it
        kRespuesta,          // the answer is dropped; new connections are still relayed
        kRespuestaYParada,   // the answer is dropped and the relay then refuses (Cortar)
    };

    explicit ReleTcp(int puerto_destino);
    ~ReleTcp();
    ReleTcp(const ReleTcp&) = delete;
    ReleTcp& operator=(const ReleTcp&) = delete;

    int puerto() const { return puerto_; }
    void Cortar();
    void Reanudar();
    void CortarEnCommit(Commit como);
    // Commits cut since it was made.
    int CommitsCortados();

  private:
    enum class Orden { kNada, kCortar, kReanudar, kFin, kArmar };
    struct Par {
        int cliente;
        int servidor;
        bool commit = false;  // a commit went through; its answer is awaited
        bool roto = false;    // cut at a commit: closed with a reset
    };
    void Escuchar();
    void Bucle();
    void Aceptar();
    // Moves what one side sent to the other; false when either side is gone or the pair
    // is to be broken.
    bool Pasar(Par& par, bool delCliente);
    static bool Enviar(int hacia, const char* buf, size_t n);
    void Cortado(Par& par);
    void CerrarTodo();
    void Mandar(Orden orden);

    const int destino_;
    int puerto_ = 0;
    int escucha_ = -1;
    int aviso_[2] = {-1, -1};
    std::vector<Par> pares_;
    bool parar_ = false;  // the loop's: the relay refuses once the pair is broken
    std::mutex mu_;
    std::condition_variable hecho_;
    Orden orden_ = Orden::kNada;
    Commit como_ = Commit::kPeticion;  // with kArmar
    std::optional<Commit> armado_;     // the loop's
    int cortados_ = 0;                 // under mu_
    std::thread hilo_;
};

}  // namespace vivi::test
