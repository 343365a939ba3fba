#include "core/log/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vivi::log {

LogFile::LogFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void LogFile::Append(std::string_view record) noexcept {
    if (fd_ < 0) return;
    std::lock_guard lock(mutex_);
    const char* p = record.data();
    size_t left = record.size();
    // A short write (signal, full disk) goes on where it stopped; the lock keeps the
    // pieces together.
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::fdatasync(fd_);
}

}  // namespace vivi::log
