#include "core/log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/log/consola.h"

namespace vivi::log {
namespace {

// Why a name holds no file for records: a FIFO, a device or a socket. The open of a pipe
// waits for a reader and its write for room, and a reader that goes makes the write fail;
// a device is no file of the service's. None of them is ever written.
constexpr int kNoEsFichero = -1;

std::string TextoError(int error) {
    if (error == kNoEsFichero) return "Not a regular file";
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// 0 for a plain file; otherwise why records cannot go to what `st` describes.
int NoEsFichero(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : kNoEsFichero;
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::chrono::milliseconds revision)
    : path_(std::move(path)), revision_(revision) {
    std::optional<int> aviso;
    {
        std::lock_guard lock(mutex_);
        revisar_ = Clock::now() + revision_;
        aviso = Anotar(Abrir());
    }
    Avisar(aviso);
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

int LogFile::Abrir() {
    struct stat st {};
    // What is not a plain file is not even opened: the open of a device may act on it.
    if (::stat(path_.c_str(), &st) == 0 && NoEsFichero(st) != 0) {
        return errorApertura_ = NoEsFichero(st);
    }
    // A pipe made at the name since then must not hold the open until it has a reader. The
    // flag changes nothing for a plain file.
    const int fd = ::open(path_.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    const int error = (fd < 0 || ::fstat(fd, &st) != 0) ? errno : NoEsFichero(st);
    if (error != 0) {
        if (fd >= 0) ::close(fd);
        return errorApertura_ = error;
    }
    fd_ = fd;
    abierto_ = db::FileIdentity{st.st_dev, st.st_ino};
    errorApertura_ = 0;
    ++aperturas_;
    return 0;
}

int LogFile::Seguir() {
    if (fd_ >= 0) {
        // A name that cannot be looked at (no right to look, say) keeps the file held.
        if (!db::Replaced(path_.string(), abierto_)) return 0;
        // Renamed or deleted: the records go where the name points now.
        ::close(fd_);
        fd_ = -1;
    }
    return Abrir();
}

int LogFile::Escribir(std::string_view record) {
    const char* p = record.data();
    size_t left = record.size();
    // A short write (signal, full disk) goes on where it stopped; the lock keeps the
    // pieces together.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // The part of a record that did go out is taken back, so that the records
            // after it stay at their fixed size.
            if (left < record.size()) {
                const off_t fin = ::lseek(fd_, 0, SEEK_END);
                if (fin >= 0) {
                    [[maybe_unused]] const int r =
                        ::ftruncate(fd_, fin - static_cast<off_t>(record.size() - left));
                }
            }
            return error;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // A file system that cannot flush (one kept in memory) has nothing to flush.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) return errno;
    return 0;
}

void LogFile::Append(std::string_view record) noexcept {
    std::optional<int> aviso;
    {
        std::lock_guard lock(mutex_);
        aviso = Anotar(Poner(record));
    }
    Avisar(aviso);
}

int LogFile::Poner(std::string_view record) {
    const auto ahora = Clock::now();
    int error = errorApertura_;
    if (ahora >= revisar_) {
        revisar_ = ahora + revision_;
        error = Seguir();
    }
    if (fd_ < 0) return error;
    error = Escribir(record);
    if (error != 0) {
        // A file that refuses records may be one the name no longer points to.
        const auto antes = aperturas_;
        const int seguido = Seguir();
        if (fd_ < 0) {
            error = seguido;
        } else if (aperturas_ != antes) {
            error = Escribir(record);
        }
    }
    return error;
}

std::optional<int> LogFile::Anotar(int error) {
    if ((error != 0) == perdiendo_) return std::nullopt;
    perdiendo_ = error != 0;
    return error;
}

void LogFile::Avisar(std::optional<int> aviso) const noexcept {
    if (!aviso) return;
    try {
        if (*aviso != 0) {
            EscribirConsola("No se puede escribir el log " + path_.string() + ": " +
                            TextoError(*aviso) + ". Sus líneas se pierden hasta que se pueda.");
        } else {
            EscribirConsola("El log " + path_.string() + " vuelve a escribirse");
        }
    } catch (...) {
        // The console is the log's last word: a failure there has nowhere to go.
    }
}

}  // namespace vivi::log
