#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

// In a test's body: skips the test where a private Firebird server cannot run, and fails
// it in CI, which runs the tests as root with Debian's server installed.
#define VIVI_REQUIERE_SERVIDOR_PRIVADO()                                                      \
    do {                                                                                      \
        if (!::vivi::test::ServidorFirebirdPrivado::Disponible()) {                           \
            if (std::getenv("CI")) FAIL() << "A private Firebird server cannot run here";     \
            GTEST_SKIP() << "needs root and Debian's firebird3.0-server";                     \
        }                                                                                     \
    } while (false)

namespace vivi::test {

// A Firebird server of the test's own, as Debian's runs (Super mode), on a loopback port
// of its own (free when it was made), with its own root, security database (SYSDBA with
// the product's password) and, unless given one, lock folder: a server that starts while
// the service runs, without touching the system's server on port 3050, which every test
// shares. Built stopped; Arrancar starts it, Parar stops it (again and again, on the same
// port); stopped when destroyed. It runs as the
// test's user, so it opens the files the test made; it needs root only because the
// service's tests run so in CI.
class ServidorFirebirdPrivado {
  public:
    // True where it can run: as root, with Debian's Firebird server installed.
    static bool Disponible();

    // bloqueos: the lock folder it shares with the embedded engines that open its files,
    // so that it sees what they hold (by default one of its own). ajustes: lines added to
    // its firebird.conf ("WireCrypt = Disabled\n" for a test that reads its wire).
    explicit ServidorFirebirdPrivado(std::filesystem::path bloqueos = {},
                                     const std::string& ajustes = {});
    ~ServidorFirebirdPrivado();
    ServidorFirebirdPrivado(const ServidorFirebirdPrivado&) = delete;
    ServidorFirebirdPrivado& operator=(const ServidorFirebirdPrivado&) = delete;

    // Starts it and waits until it listens.
    void Arrancar();
    // Stops it as its system's service does (SIGTERM: it shuts its attachments) and waits
    // until it has gone.
    void Parar();
    // Freezes it (SIGSTOP): its connections stay open and nothing on them is answered, as
    // with a server that hangs; Continuar lets it go on (SIGCONT).
    void Congelar() const;
    void Continuar() const;
    // Sets SYSDBA's password through the running server: from then on it refuses the
    // login of whoever still gives the old one.
    void CambiarClave(const std::string& actual, const std::string& nueva) const;
    // Runs the product's gfix as SYSDBA on `bd`, one of its files, through it (for example
    // "-shut single -force 0", "-online"); true when gfix succeeds.
    bool Gfix(const std::string& argumentos, const std::filesystem::path& bd) const;
    // A shutdown of `bd` (`argumentos` as gfix takes them, "-shut multi -force 0"): whether
    // gfix succeeded, or nullopt where the server fell under it (Firebird 3.0.11 itself
    // sometimes crashes when a forced shutdown ends busy attachments, seen without the
    // service too), or where gfix answered "deadlock" and left the shutdown half done (a few
    // runs in a hundred under a loaded machine, cause not found); it is then started again,
    // as its guard would, with `bd` online.
    std::optional<bool> Cierre(const std::string& argumentos, const std::filesystem::path& bd);
    // The same for a forced single-user shutdown (gfix -shut single -force 0).
    std::optional<bool> CierreForzado(const std::filesystem::path& bd);
    // One of the administrator's commands on `bd` (isql, gbak -b: each attaches as SYSDBA
    // through it and reads): empty where it got in, else the server's refusal.
    std::string Orden(const std::filesystem::path& bd) const;
    // Runs the product's gbak as SYSDBA ("-b FILE BACKUP", "-rep BACKUP FILE", "-c BACKUP
    // FILE": a name with its host part, Host(), for the file); true when gbak succeeds.
    bool Gbak(const std::string& argumentos) const;
    // Its process, for a look at the files it holds open.
    pid_t Pid() const { return pid_; }

    // The host part of a database name that reaches it.
    std::string Host() const { return "localhost/" + std::to_string(puerto_); }
    int Puerto() const { return puerto_; }
    // Its lock folder, for an embedded engine that opens the same files (FIREBIRD_LOCK):
    // the engines of one machine share theirs.
    const std::filesystem::path& Bloqueos() const { return bloqueos_; }
    // A folder for the test's database files.
    std::filesystem::path Datos() const { return dir_.path() / "data"; }

  private:
    std::filesystem::path Raiz() const { return dir_.path() / "root"; }
    std::filesystem::path Seguridad() const { return dir_.path() / "security3.fdb"; }
    // Runs one of the product's tools as SYSDBA; true when it succeeds.
    bool Herramienta(const std::string& programa, const std::string& argumentos) const;
    // Runs isql-fb of the system with this server's root and lock folder.
    void Isql(const std::string& argumentos) const;

    TempDir dir_;
    const std::filesystem::path bloqueos_;
    const int puerto_;
    pid_t pid_ = -1;
};

}  // namespace vivi::test
