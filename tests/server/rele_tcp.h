#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vivi::test {

// A TCP relay on a loopback port of its own to a local port: what a network between the
// service and a database server does, and what it does when that server goes away. Cut
// drops every connection and refuses new ones (a stopped server); Resume accepts again
// on the same port (the server started again).
class ReleTcp {
  public:
    explicit ReleTcp(int puerto_destino);
    ~ReleTcp();
    ReleTcp(const ReleTcp&) = delete;
    ReleTcp& operator=(const ReleTcp&) = delete;

    int puerto() const { return puerto_; }
    void Cortar();
    void Reanudar();

  private:
    enum class Orden { kNada, kCortar, kReanudar, kFin };
    void Escuchar();
    void Bucle();
    void Aceptar();
    // Moves what one side sent to the other; false when either side is gone.
    static bool Pasar(int desde, int hacia);
    void CerrarTodo();
    void Mandar(Orden orden);

    const int destino_;
    int puerto_ = 0;
    int escucha_ = -1;
    int aviso_[2] = {-1, -1};
    std::vector<std::pair<int, int>> pares_;  // client side, server side
    std::mutex mu_;
    std::condition_variable hecho_;
    Orden orden_ = Orden::kNada;
    std::thread hilo_;
};

}  // namespace vivi::test
