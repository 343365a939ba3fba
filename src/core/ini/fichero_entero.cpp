#include "core/ini/fichero_entero.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vivi {

void FalloEscritura(const std::filesystem::path& path, int err) {
    throw std::system_error(err, std::generic_category(), "Cannot write " + path.string());
}

void WriteAll(int fd, std::string_view text, const std::filesystem::path& path) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            FalloEscritura(path, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

namespace {

// The file a path names at the end of its symbolic links (itself when it is none): an
// administrator may keep the file elsewhere, under version control, and link to it. A
// link to a missing file names the file that writing creates.
std::filesystem::path LinkedFile(std::filesystem::path path) {
    std::error_code ec;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) FalloEscritura(path, ec.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

void ReplaceFile(const std::filesystem::path& named, std::string_view text) {
    const std::filesystem::path path = LinkedFile(named);
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &st) == 0) {
        // A file the system would not let us change must stay unchanged, even though the
        // folder would let us replace it.
        if (::access(path.c_str(), W_OK) != 0) FalloEscritura(path, errno);
        mode = st.st_mode & 07777;
    }
    std::string tmp = path.string() + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) FalloEscritura(path, errno);
    try {
        WriteAll(fd, text, path);
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) FalloEscritura(path, errno);
        if (::close(fd) != 0) {
            fd = -1;
            FalloEscritura(path, errno);
        }
        fd = -1;
        if (::rename(tmp.c_str(), path.c_str()) != 0) FalloEscritura(path, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
}

}  // namespace vivi
