#include "support/rele_tcp.h"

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

// Whether what a client sent ends with a commit: op_commit (30) and the transaction's
// object id, each a big-endian 32-bit word. The client may send released statements
// ahead of it in the same write, never anything after it before the answer.
bool TerminaEnCommit(const unsigned char* buf, size_t n) {
    if (n < 8 || n % 4 != 0) return false;
    const unsigned char* p = buf + n - 8;
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 30 && p[4] == 0 && p[5] == 0;
}

}  // namespace

ReleTcp::ReleTcp(int puerto_destino) : destino_(puerto_destino) {
    if (pipe2(aviso_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Escuchar();
    hilo_ = std::thread([this] { Bucle(); });
}

ReleTcp::~ReleTcp() {
    Mandar(Orden::kFin);
    hilo_.join();
    close(aviso_[0]);
    close(aviso_[1]);
}

void ReleTcp::Cortar() { Mandar(Orden::kCortar); }
void ReleTcp::Reanudar() { Mandar(Orden::kReanudar); }

void ReleTcp::CortarEnCommit(Commit como) {
    {
        std::lock_guard lock(mu_);
        como_ = como;
    }
    Mandar(Orden::kArmar);
}

int ReleTcp::CommitsCortados() {
    std::lock_guard lock(mu_);
    return cortados_;
}

void ReleTcp::Escuchar() {
    // Close-on-exec: the program the test starts must not inherit the listener, or it
    // would keep the port open (and its queue filling) through a cut.
    escucha_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int uno = 1;
    setsockopt(escucha_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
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
        std::vector<pollfd> fds{{aviso_[0], POLLIN, 0}};
        if (escucha_ >= 0) fds.push_back({escucha_, POLLIN, 0});
        const size_t primero = fds.size();
        for (const Par& par : pares_) {
            fds.push_back({par.cliente, POLLIN, 0});
            fds.push_back({par.servidor, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;

        if (fds[0].revents) {
            char c;
            (void)!read(aviso_[0], &c, 1);
            std::lock_guard lock(mu_);
            const Orden orden = orden_;
            if (orden == Orden::kCortar || orden == Orden::kFin) CerrarTodo();
            if (orden == Orden::kArmar) armado_ = como_;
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
        std::vector<Par> vivos;
        for (size_t i = 0; i < (fds.size() - primero) / 2; ++i) {
            Par& par = pares_[i];
            bool ok = true;
            if (fds[primero + 2 * i].revents) ok = Pasar(par, true);
            if (ok && fds[primero + 2 * i + 1].revents) ok = Pasar(par, false);
            if (ok) {
                vivos.push_back(par);
            } else if (par.roto) {
                Romper(par.cliente);
                Romper(par.servidor);
            } else {
                close(par.cliente);
                close(par.servidor);
            }
        }
        pares_ = std::move(vivos);
        if (parar_) {
            parar_ = false;
            CerrarTodo();
        }
        if (escucha_ >= 0 && fds[1].revents) Aceptar();
    }
}

void ReleTcp::Aceptar() {
    const int cliente = accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) return;
    const int servidor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Local(destino_);
    if (connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(servidor);
        Romper(cliente);
        return;
    }
    pares_.push_back({cliente, servidor});
}

bool ReleTcp::Pasar(Par& par, bool delCliente) {
    unsigned char buf[65536];
    const ssize_t n = recv(delCliente ? par.cliente : par.servidor, buf, sizeof buf, 0);
    if (n <= 0) return false;
    const auto largo = static_cast<size_t>(n);
    if (!delCliente && par.commit) {
        // The commit's answer, after those of the statements released ahead of it, if
        // any, come apart: whatever the server sends for a moment more goes too, and the
        // connection is broken.
        pollfd mas{par.servidor, POLLIN, 0};
        while (poll(&mas, 1, 200) > 0 && recv(par.servidor, buf, sizeof buf, 0) > 0) {
        }
        Cortado(par);
        parar_ = armado_ == Commit::kRespuestaYParada;
        armado_.reset();
        return false;
    }
    if (delCliente && armado_ && TerminaEnCommit(buf, largo)) {
        if (armado_ == Commit::kPeticion) {
            Cortado(par);
            armado_.reset();
            return false;
        }
        par.commit = true;
    }
    return Enviar(delCliente ? par.servidor : par.cliente, reinterpret_cast<char*>(buf), largo);
}

void ReleTcp::Cortado(Par& par) {
    par.roto = true;
    std::lock_guard lock(mu_);
    ++cortados_;
}

bool ReleTcp::Enviar(int hacia, const char* buf, size_t n) {
    for (size_t hecho = 0; hecho < n;) {
        const ssize_t m = send(hacia, buf + hecho, n - hecho, MSG_NOSIGNAL);
        if (m <= 0) return false;
        hecho += static_cast<size_t>(m);
    }
    return true;
}

void ReleTcp::CerrarTodo() {
    for (const Par& par : pares_) {
        Romper(par.cliente);
        Romper(par.servidor);
    }
    pares_.clear();
    if (escucha_ >= 0) close(escucha_);
    escucha_ = -1;
}

}  // namespace vivi::test
