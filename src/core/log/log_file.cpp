#include "core/log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/log/consola.h"

namespace vivi::log {
namespace {

std::string TextoError(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::chrono::milliseconds revision)
    : path_(std::move(path)), revision_(revision) {
    std::lock_guard lock(mutex_);
    revisar_ = Clock::now() + revision_;
    Anotar(Abrir());
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

int LogFile::Abrir() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat abierto {};
    if (fd < 0 || ::fstat(fd, &abierto) != 0) {
        errorApertura_ = errno;
        if (fd >= 0) ::close(fd);
        return errorApertura_;
    }
    fd_ = fd;
    abierto_ = db::FileIdentity{abierto.st_dev, abierto.st_ino};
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
    // Files that cannot be flushed (a device) hold nothing to flush.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) return errno;
    return 0;
}

void LogFile::Append(std::string_view record) noexcept {
    std::lock_guard lock(mutex_);
    const auto ahora = Clock::now();
    int error = errorApertura_;
    if (ahora >= revisar_) {
        revisar_ = ahora + revision_;
        error = Seguir();
    }
    if (fd_ < 0) {
        Anotar(error);
        return;
    }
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
    Anotar(error);
}

void LogFile::Anotar(int error) noexcept {
    if ((error != 0) == perdiendo_) return;
    perdiendo_ = error != 0;
    try {
        if (perdiendo_) {
            EscribirConsola("No se puede escribir el log " + path_.string() + ": " +
                            TextoError(error) + ". Sus líneas se pierden hasta que se pueda.");
        } else {
            EscribirConsola("El log " + path_.string() + " vuelve a escribirse");
        }
    } catch (...) {
        // The console is the log's last word: a failure there has nowhere to go.
    }
}

}  // namespace vivi::log
