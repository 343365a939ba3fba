/*
 * Runs a private Firebird server process for tests. The constructor picks a port, writes the
 * server's configuration and builds its security database with isql-fb, leaving the server
 * stopped. Arrancar spawns the server with the same root and lock folder and polls its port; Parar
 * ends it with escalating signals. gfix and gbak run as client processes through the port, each
 * writing its output to a file that Cierre reads to decide whether to restart.
 */
#include "support/servidor_privado.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/engine_root.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/puerto_libre.h"
#include "support/test_db.h"

// Passed to posix_spawnp so the server inherits the test's environment, plus the two variables env
// adds.
extern char** environ;

namespace vivi::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kServidor = "/usr/sbin/firebird";
// Debian builds the server's security database from this script.
constexpr const char* kGuionSeguridad = "/usr/share/firebird/3.0/security.sql";

}  // namespace

bool ServidorFirebirdPrivado::Disponible() {
    return ::geteuid() == 0 && fs::exists(kServidor) && fs::exists(kGuionSeguridad);
}

// An empty bloqueos gives a lock folder inside the temporary folder. The port is only known to be
// free now; the server binds it later, in Arrancar.
ServidorFirebirdPrivado::ServidorFirebirdPrivado(fs::path bloqueos, const std::string& ajustes)
    : bloqueos_(bloqueos.empty() ? dir_.path() / "lock" : std::move(bloqueos)),
      puerto_(PuertoLibre()) {
    fs::create_directories(Bloqueos());
    fs::create_directories(Datos());
    db::MakeEngineRoot(Raiz(),
                       "ServerMode = Super\n"
                       "RemoteServicePort = " +
                           std::to_string(puerto_) +
                           "\n"
                           "RemoteBindAddress = 127.0.0.1\n"
                           "SecurityDatabase = " +
                           Seguridad().string() + "\n" + ajustes);
    const fs::path crear = dir_.path() / "crear.sql";
    std::ofstream(crear) << "CREATE DATABASE '" << Seguridad().string() << "';\n";
    const fs::path usuario = dir_.path() / "usuario.sql";
    std::ofstream(usuario) << "CREATE OR ALTER USER SYSDBA PASSWORD 'qeltravin';\n";
    // Order matters: the security database is created first, the security script then builds its
    // tables in it, and only then is SYSDBA given the password later calls use.
    Isql("-i '" + crear.string() + "'");
    Isql("-user SYSDBA -i '" + std::string(kGuionSeguridad) + "' '" + Seguridad().string() + "'");
    Isql("-user SYSDBA -i '" + usuario.string() + "' '" + Seguridad().string() + "'");
}

ServidorFirebirdPrivado::~ServidorFirebirdPrivado() { Parar(); }

void ServidorFirebirdPrivado::Parar() {
    if (pid_ <= 0) return;
    // Clearing pid_ first makes a second call, such as the destructor's after an explicit Parar,
    // return at once.
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);  // a frozen one too
    int estado = 0;
    // Up to 200 polls of 50 ms, about 10 seconds, for the process to exit and be reaped.
    for (int i = 0; i < 200 && ::waitpid(pid, &estado, WNOHANG) == 0; ++i) {
        ::usleep(50000);
    }
    // Still running gives 0 here; once the loop has reaped it, waitpid fails instead and no
    // SIGKILL is sent.
    if (::waitpid(pid, &estado, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &estado, 0);
    }
}

void ServidorFirebirdPrivado::Congelar() const {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServidorFirebirdPrivado::Continuar() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void ServidorFirebirdPrivado::CambiarClave(const std::string& actual,
                                           const std::string& nueva) const {
    const fs::path guion = dir_.path() / "clave.sql";
    std::ofstream(guion) << "ALTER USER SYSDBA PASSWORD '" << nueva << "';\n";
    Isql("-user SYSDBA -password '" + actual + "' -i '" + guion.string() + "' '" + Host() + ":" +
         Seguridad().string() + "'");
}

bool ServidorFirebirdPrivado::Gfix(const std::string& argumentos, const fs::path& bd) const {
    return Herramienta("gfix", argumentos + " '" + Host() + ":" + bd.string() + "'");
}

std::optional<bool> ServidorFirebirdPrivado::CierreForzado(const fs::path& bd) {
    return Cierre("-shut single -force 0", bd);
}

std::optional<bool> ServidorFirebirdPrivado::Cierre(const std::string& argumentos,
                                                    const fs::path& bd) {
    if (Gfix(argumentos, bd)) return true;
    std::stringstream salida;
    salida << std::ifstream(dir_.path() / "gfix.out").rdbuf();
    const bool interbloqueo = salida.str().find("deadlock") != std::string::npos;
    // A server still listening and no deadlock in gfix.out means an ordinary refusal, reported as
    // false.
    if (ServidorFirebirdEscuchando(puerto_) && !interbloqueo) return false;
    std::cout << (interbloqueo ? "gfix answered deadlock, the shutdown left half done"
                               : "the Firebird server fell under the shutdown")
              << "; started again\n";
    // Restarts it and brings bd back online so the test can go on; nullopt tells it the shutdown's
    // outcome is unknown.
    Parar();
    Arrancar();
    Gfix("-online", bd);
    return std::nullopt;
}

std::string ServidorFirebirdPrivado::Orden(const fs::path& bd) const {
    try {
        db::ConnectParams params;
        params.database = Host() + ":" + bd.string();
        params.password = "qeltravin";
        // A refused login comes back as text; exceptions other than DbError propagate.
        params.remember_failure = false;
        db::Attachment att = db::Attachment::Attach(params);
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add("SELECT COUNT(*) FROM RDB$RELATIONS");
        q.Open();
        return {};
    } catch (const db::DbError& e) {
        return e.what();
    }
}

bool ServidorFirebirdPrivado::Gbak(const std::string& argumentos) const {
    return Herramienta("gbak", argumentos);
}

// With the system's client, which reaches this server by its port, as the product's tools.
bool ServidorFirebirdPrivado::Herramienta(const std::string& programa,
                                          const std::string& argumentos) const {
    const fs::path salida = dir_.path() / (programa + ".out");
    // env -u drops FIREBIRD and FIREBIRD_LOCK, so the tool uses the system's client setup and
    // reaches the server by its port; timeout stops a hung tool after 120 seconds.
    const std::string orden = "env -u FIREBIRD -u FIREBIRD_LOCK timeout 120 " + programa +
                              " -user SYSDBA -password qeltravin " + argumentos + " >'" +
                              salida.string() + "' 2>&1 </dev/null";
    // Any non-zero exit, the timeout's included, prints the captured output to stderr and returns
    // false.
    if (std::system(orden.c_str()) == 0) return true;
    std::ifstream texto(salida);
    std::cerr << programa << " " << argumentos << ": " << texto.rdbuf() << "\n";
    return false;
}

void ServidorFirebirdPrivado::Isql(const std::string& argumentos) const {
    // Unlike Herramienta, isql-fb gets this server's root and lock folder, so the constructor's
    // calls work on the files while the server is stopped.
    const std::string orden = "env FIREBIRD='" + Raiz().string() + "' FIREBIRD_LOCK='" +
                              Bloqueos().string() + "' isql-fb -q -b " + argumentos +
                              " >/dev/null 2>&1 </dev/null";
    // Throwing here means a constructor whose setup fails yields no object.
    if (std::system(orden.c_str()) != 0) {
        throw std::runtime_error("isql-fb failed: " + orden);
    }
}

void ServidorFirebirdPrivado::Arrancar() {
    std::vector<std::string> args = {"env", "FIREBIRD=" + Raiz().string(),
                                     "FIREBIRD_LOCK=" + Bloqueos().string(), kServidor};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start the private Firebird server");
    }
    for (int i = 0; i < 200 && !ServidorFirebirdEscuchando(puerto_); ++i) ::usleep(50000);
    if (!ServidorFirebirdEscuchando(puerto_)) {
        throw std::runtime_error("the private Firebird server does not listen");
    }
}

}  // namespace vivi::test
