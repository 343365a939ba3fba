#include "core/app/cerrojo_carpeta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "core/log/log_file.h"
#include "core/log/log_record.h"
#include "core/log/logger.h"
#include "core/log/service_logger.h"

extern char** environ;

namespace vivi {
namespace {

namespace fs = std::filesystem;

// The descriptor the previous image handed over, when it is the data folder itself; -1
// otherwise. The variable goes from the environment either way, so no child inherits it.
// Whether the descriptor holds the lock is not taken on trust: the caller locks it again.
int Heredado(const fs::path& carpeta) {
    const char* valor = std::getenv(kVariableCerrojo);
    if (valor == nullptr) return -1;
    const std::string texto = valor;
    ::unsetenv(kVariableCerrojo);
    int fd = -1;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), fd);
    if (ec != std::errc() || fin != texto.data() + texto.size() || fd < 0) return -1;
    struct stat heredado {};
    struct stat propia {};
    if (::fstat(fd, &heredado) != 0 || ::stat(carpeta.c_str(), &propia) != 0) return -1;
    if (!S_ISDIR(heredado.st_mode) || heredado.st_dev != propia.st_dev ||
        heredado.st_ino != propia.st_ino) {
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::string NoSePuedeBloquear(const fs::path& carpeta, int error) {
    return "No se puede bloquear la carpeta de datos " + carpeta.string() + ": " +
           std::strerror(error) + ". El servicio se detiene.";
}

// The folder itself is locked, not a file in it: a file can be deleted or replaced, and a
// second process would then lock a new one while the first still serves the folder.
int AbrirCarpeta(const fs::path& carpeta) {
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw CarpetaOcupada(NoSePuedeBloquear(carpeta, errno));
    return fd;
}

// The id file as a plain file, never through a link (O_NOFOLLOW) nor as a pipe that would
// block the open (O_NONBLOCK); -1 when it is anything else.
int AbrirFicheroPid(const fs::path& ruta, int modo) {
    const int fd = ::open(ruta.c_str(), modo | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The holder's process id as its file holds it; "" when the file is gone or holds none.
// The holder writes it just after it takes the lock, so a missing or empty file is read
// again for a moment.
std::string Titular(const fs::path& ruta) {
    for (int intento = 0; intento < 20; ++intento) {
        std::string pid;
        const int fd = AbrirFicheroPid(ruta, O_RDONLY);
        if (fd >= 0) {
            char texto[32];
            const ssize_t n = ::pread(fd, texto, sizeof texto, 0);
            ::close(fd);
            for (ssize_t i = 0; i < n && texto[i] >= '0' && texto[i] <= '9'; ++i) pid += texto[i];
        }
        if (!pid.empty()) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// Only the message of a second process reads the file, so a file that cannot be written
// (a folder the service may not write, something else in its place) leaves the lock as it
// is.
void EscribirPid(const fs::path& ruta) {
    const int fd = AbrirFicheroPid(ruta, O_WRONLY | O_CREAT);
    if (fd < 0) return;
    const std::string texto = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, texto.data(), texto.size(), 0);
    }
    ::close(fd);
}

}  // namespace

CerrojoCarpeta::CerrojoCarpeta(const fs::path& carpeta) {
    fd_ = Heredado(carpeta);
    const bool heredado = fd_ >= 0;
    if (!heredado) fd_ = AbrirCarpeta(carpeta);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK) throw CarpetaOcupada(NoSePuedeBloquear(carpeta, error));
        const std::string pid = Titular(carpeta / kFicheroCerrojo);
        throw CarpetaOcupada(
            "La carpeta de datos " + carpeta.string() + " ya la usa otro proceso de VivizodOvo" +
            (pid.empty() ? "" : " (PID " + pid + ")") + ". Este proceso se detiene.");
    }
    // The image a restart started keeps the process id its file already holds.
    if (!heredado) EscribirPid(carpeta / kFicheroCerrojo);
}

CerrojoCarpeta::~CerrojoCarpeta() {
    if (fd_ >= 0) ::close(fd_);
}

void CerrojoCarpeta::Reemplazar(char** argv) {
    const std::string variable = std::string(kVariableCerrojo) + "=";
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind(variable, 0) != 0) entorno.emplace_back(*e);
    }
    entorno.push_back(variable + std::to_string(fd_));
    std::vector<char*> envp;
    for (std::string& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);

    const int flags = ::fcntl(fd_, F_GETFD);
    ::fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC);
    ::execve("/proc/self/exe", argv, envp.data());
    const int error = errno;
    ::fcntl(fd_, F_SETFD, flags);
    errno = error;
}

std::optional<CerrojoCarpeta> TomarCarpetaDatos(const fs::path& carpeta) {
    try {
        return std::optional<CerrojoCarpeta>(std::in_place, carpeta);
    } catch (const CarpetaOcupada& e) {
        std::cerr << e.what() << std::endl;
        // Only this line goes into the folder: its service log, as any start-up failure.
        log::LogFile(carpeta / log::ServiceLogger::NombreLogServicio(Now()))
            .Append(log::LineaLog(Now(), kError, e.what()));
        return std::nullopt;
    }
}

}  // namespace vivi
