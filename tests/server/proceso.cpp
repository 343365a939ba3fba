#include "proceso.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace vivi::test {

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

void Proceso::Senal(int senal) const {
    ::kill(pid_, senal);
}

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

int Hilos(int pid) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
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
