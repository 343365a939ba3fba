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

// The descriptor the previous image handed over, when it is the locked file `ruta`; -1
// otherwise. The variable goes from the environment either way, so no child inherits it.
int Heredado(const fs::path& ruta) {
    const char* valor = std::getenv(kVariableCerrojo);
    if (valor == nullptr) return -1;
    const std::string texto = valor;
    ::unsetenv(kVariableCerrojo);
    int fd = -1;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), fd);
    if (ec != std::errc() || fin != texto.data() + texto.size() || fd < 0) return -1;
    struct stat heredado {};
    struct stat fichero {};
    if (::fstat(fd, &heredado) != 0 || ::stat(ruta.c_str(), &fichero) != 0) return -1;
    if (!S_ISREG(heredado.st_mode) || heredado.st_dev != fichero.st_dev ||
        heredado.st_ino != fichero.st_ino) {
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::string NoSePuedeBloquear(const fs::path& carpeta, int error) {
    return "No se puede bloquear la carpeta de datos " + carpeta.string() + ": " +
           std::strerror(error) + ". El servicio se detiene.";
}

// A folder the service may not write still locks: the file then opens for reading alone.
int Abrir(const fs::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int error = errno;
    if (fd < 0 && (error == EACCES || error == EROFS)) {
        fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) throw CarpetaOcupada(NoSePuedeBloquear(ruta.parent_path(), error));
    return fd;
}

// The holder's process id as its file holds it; "" when it holds none. The holder writes
// it just after it takes the lock, so an empty file is read again for a moment.
std::string Titular(int fd) {
    for (int intento = 0; intento < 20; ++intento) {
        char texto[32];
        const ssize_t n = ::pread(fd, texto, sizeof texto, 0);
        std::string pid;
        for (ssize_t i = 0; i < n && texto[i] >= '0' && texto[i] <= '9'; ++i) pid += texto[i];
        if (!pid.empty()) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

void EscribirPid(int fd) {
    const std::string texto = std::to_string(::getpid()) + "\n";
    // A file opened for reading alone keeps what it says; the lock holds all the same.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, texto.data(), texto.size(), 0);
    }
}

}  // namespace

CerrojoCarpeta::CerrojoCarpeta(const fs::path& carpeta) : ruta_(carpeta / kFicheroCerrojo) {
    fd_ = Heredado(ruta_);
    const bool heredado = fd_ >= 0;
    if (!heredado) fd_ = Abrir(ruta_);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string pid = error == EWOULDBLOCK ? Titular(fd_) : "";
        ::close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK) throw CarpetaOcupada(NoSePuedeBloquear(carpeta, error));
        throw CarpetaOcupada(
            "La carpeta de datos " + carpeta.string() + " ya la usa otro proceso de VivizodOvo" +
            (pid.empty() ? "" : " (PID " + pid + ")") + ". Este proceso se detiene.");
    }
    // The image a restart started keeps the process id its file already holds.
    if (!heredado) EscribirPid(fd_);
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
