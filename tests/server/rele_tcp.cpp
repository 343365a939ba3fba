/*
 * Forwards TCP traffic from a loopback listener to a loopback destination port, on one background
 * thread that owns every socket. Public calls post an order under the mutex, wake the thread
 * through a pipe and block until it is carried out. Each loop pass polls the pipe, the listener
 * and both sides of every pair, and an order takes precedence over traffic in that pass.
 */
#include "rele_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vivi::test {
namespace {

sockaddr_in Local(int puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Closes with a reset, as a server that died does, not an orderly goodbye.
void Romper(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

}  // namespace

// The pipe and the listener are made before the thread starts, so a failure throws while there is
// no thread to join.
ReleTcp::ReleTcp(int puerto_destino) : destino_(puerto_destino) {
    if (pipe2(aviso_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Escuchar();
    hilo_ = std::thread([this] { Bucle(); });
}

// The pipe is closed only after join, since the loop keeps polling its read end until the end
// order.
ReleTcp::~ReleTcp() {
    Mandar(Orden::kFin);
    hilo_.join();
    close(aviso_[0]);
    close(aviso_[1]);
}

void ReleTcp::Cortar() { Mandar(Orden::kCortar); }
void ReleTcp::Reanudar() { Mandar(Orden::kReanudar); }

void ReleTcp::Escuchar() {
    // Close-on-exec: the program the test starts must not inherit the listener, or it
    // would keep the port open (and its queue filling) through a cut.
    escucha_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int uno = 1;
    setsockopt(escucha_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    // puerto_ starts at 0, so the first bind takes an ephemeral port, which getsockname records;
    // each later call from Reanudar binds that same number.
    sockaddr_in a = Local(puerto_);
    if (bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(escucha_, 64) != 0) {
        close(escucha_);
        escucha_ = -1;
        throw std::runtime_error("the relay cannot listen on " + std::to_string(puerto_));
    }
    socklen_t n = sizeof a;
    getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &n);
    puerto_ = ntohs(a.sin_port);
}

// The loop's thread does every change, so the sockets need no lock; the caller waits
// until its order is done.
void ReleTcp::Mandar(Orden orden) {
    std::unique_lock lock(mu_);
    orden_ = orden;
    const char c = 1;
    (void)!write(aviso_[1], &c, 1);
    hecho_.wait(lock, [this] { return orden_ == Orden::kNada; });
}

void ReleTcp::Bucle() {
    for (;;) {
        // Rebuilt each pass: index 0 is the pipe, index 1 the listener when open, then the client
        // and server of each pair in pares_ order.
        std::vector<pollfd> fds{{aviso_[0], POLLIN, 0}};
        if (escucha_ >= 0) fds.push_back({escucha_, POLLIN, 0});
        const size_t primero = fds.size();
        for (const auto& [cliente, servidor] : pares_) {
            fds.push_back({cliente, POLLIN, 0});
            fds.push_back({servidor, POLLIN, 0});
        }
        // An interrupted or failed poll just starts a new pass.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;

        if (fds[0].revents) {
            char c;
            (void)!read(aviso_[0], &c, 1);
            std::lock_guard lock(mu_);
            const Orden orden = orden_;
            if (orden == Orden::kCortar || orden == Orden::kFin) CerrarTodo();
            if (orden == Orden::kReanudar && escucha_ < 0) {
                try {
                    Escuchar();
                } catch (const std::exception&) {
                    // Left refusing: the test's calls then show it.
                }
            }
            orden_ = Orden::kNada;
            hecho_.notify_all();
            if (orden == Orden::kFin) return;
            continue;
        }
        // Only the pairs polled above: a pair accepted now has no entry in fds yet.
        std::vector<std::pair<int, int>> vivos;
        // Pair i sits at primero + 2i and primero + 2i + 1; with a listener open, primero is 2, so
        // the second pair's server is at 5.
        for (size_t i = 0; i < (fds.size() - primero) / 2; ++i) {
            const auto [cliente, servidor] = pares_[i];
            bool ok = true;
            if (fds[primero + 2 * i].revents) ok = Pasar(cliente, servidor);
            if (ok && fds[primero + 2 * i + 1].revents) ok = Pasar(servidor, cliente);
            if (ok) {
                vivos.push_back(pares_[i]);
            } else {
                close(cliente);
                close(servidor);
            }
        }
        pares_ = std::move(vivos);
        if (escucha_ >= 0 && fds[1].revents) Aceptar();
    }
}

void ReleTcp::Aceptar() {
    // If the destination refuses, the client gets a reset, as it would from a dead server.
    const int cliente = accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) return;
    const int servidor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Local(destino_);
    if (connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(servidor);
        Romper(cliente);
        return;
    }
    pares_.emplace_back(cliente, servidor);
}

bool ReleTcp::Pasar(int desde, int hacia) {
    char buf[65536];
    const ssize_t n = recv(desde, buf, sizeof buf, 0);
    // Zero is the peer's orderly close and below zero an error; either one ends the pair.
    if (n <= 0) return false;
    // send may take only part of the buffer, so it repeats until all n bytes are gone.
    for (ssize_t hecho = 0; hecho < n;) {
        const ssize_t m = send(hacia, buf + hecho, static_cast<size_t>(n - hecho), MSG_NOSIGNAL);
        if (m <= 0) return false;
        hecho += m;
    }
    return true;
}

void ReleTcp::CerrarTodo() {
    for (const auto& [cliente, servidor] : pares_) {
        Romper(cliente);
        Romper(servidor);
    }
    pares_.clear();
    if (escucha_ >= 0) close(escucha_);
    escucha_ = -1;
}

}  // namespace vivi::test
