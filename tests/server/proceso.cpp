#include "proceso.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace vivi::test {

using namespace std::chrono_literals;

Proceso::Proceso(std::vector<std::string> args, std::vector<std::string> lanzador) {
    args.insert(args.begin(), VIVI_BINARY_PATH);
    args.insert(args.begin(), lanzador.begin(), lanzador.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program runs the embedded engine too (see tests/sanitizers/tsan_firebird_options.cpp).
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        if (v.rfind("TSAN_OPTIONS=", 0) == 0) v += ":detect_deadlocks=0";
        entorno.push_back(std::move(v));
    }
    std::vector<char*> envp;
    for (auto& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start the service program");
    }
}

Proceso::~Proceso() {
    if (estado_ || pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!Esperar(std::chrono::seconds(20))) {
        ::kill(pid_, SIGKILL);
        Esperar(std::chrono::seconds(5));
    }
}

void Proceso::Senal(int senal) const { ::kill(pid_, senal); }

std::optional<int> Proceso::Esperar(std::chrono::milliseconds limite) {
    if (estado_) return estado_;
    const auto fin = std::chrono::steady_clock::now() + limite;
    do {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            estado_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return estado_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < fin);
    return std::nullopt;
}

namespace {

enum class Oyente { kNadie, kProceso, kOtro };

// The inodes of the sockets listening on the port, IPv4 and IPv6.
std::set<std::string> SocketsEscuchando(int puerto) {
    std::set<std::string> inodos;
    for (const char* tabla : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(tabla);
        std::string linea;
        std::getline(f, linea);  // the header
        while (std::getline(f, linea)) {
            std::istringstream campos(linea);
            std::string sl, local, remota, estado, colas, temporizador, reintentos, uid, espera,
                inodo;
            campos >> sl >> local >> remota >> estado >> colas >> temporizador >> reintentos >>
                uid >> espera >> inodo;
            const auto dos_puntos = local.rfind(':');
            if (estado != "0A" || dos_puntos == std::string::npos) continue;  // 0A: LISTEN
            if (std::stoi(local.substr(dos_puntos + 1), nullptr, 16) == puerto) {
                inodos.insert(inodo);
            }
        }
    }
    return inodos;
}

// Who listens on the port: the process itself, another process, or no one.
Oyente QuienEscucha(pid_t pid, int puerto) {
    const std::set<std::string> inodos = SocketsEscuchando(puerto);
    if (inodos.empty()) return Oyente::kNadie;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A descriptor closed since the listing is no socket of the port's.
        std::error_code cerrado;
        const std::string destino = std::filesystem::read_symlink(it->path(), cerrado).string();
        if (!cerrado && destino.starts_with("socket:[") &&
            inodos.count(destino.substr(8, destino.size() - 9))) {
            return Oyente::kProceso;
        }
    }
    return Oyente::kOtro;
}

constexpr const char* kBindFallido = "Error iniciando servicio: bind: ";

}  // namespace

std::size_t Cuenta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

int ArrancarEnPuertoLibre(std::optional<Proceso>& proceso, const CarpetaServicio& carpeta,
                          std::vector<std::string> lanzador, std::chrono::milliseconds limite,
                          const std::function<int()>& elegir) {
    for (int intento = 1;; ++intento) {
        const int puerto = elegir();
        carpeta.EscribirIni("Server", "HttpPort", std::to_string(puerto));
        proceso.reset();  // the try before, whose log is then whole
        const std::size_t fallos = Cuenta(carpeta.TextoLog(), kBindFallido);
        proceso.emplace(std::vector<std::string>{"--appdata", carpeta.AppData().string()},
                        lanzador);
        // Given up only once its start has gone as far as the bind (its log says so, and it
        // ends): a stop in the middle of creating its system database could leave the next
        // try a broken file. Another process seen listening there says the same where the
        // log cannot be read (a test's log on /dev/full), once the program has ended or the
        // bound has passed.
        Oyente oyente = Oyente::kNadie;
        bool fallido = false;
        EsperarA(
            [&] {
                oyente = QuienEscucha(proceso->pid(), puerto);
                fallido = Cuenta(carpeta.TextoLog(), kBindFallido) > fallos;
                return oyente == Oyente::kProceso || fallido || proceso->Esperar(0ms);
            },
            limite);
        if (oyente == Oyente::kProceso || intento == 5) return puerto;
        if (!fallido && oyente != Oyente::kOtro) return puerto;
        // It ends by itself: a stop signal in the middle of its own end is not needed.
        proceso->Esperar(limite);
    }
}

int Hilos(int pid) {
    int n = 0;
    std::error_code ec;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

long RssKb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string linea; std::getline(f, linea);) {
        if (linea.starts_with("VmRSS:")) return std::stol(linea.substr(6));
    }
    return -1;
}

std::string DiaFuturo(int dias) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dias) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char texto[16];
    std::strftime(texto, sizeof texto, "%Y-%m-%d", &tm);
    return texto;
}

}  // namespace vivi::test
