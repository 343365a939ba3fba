/*
 * Mounts a size-limited tmpfs over a folder and keeps the folder's files by copying them aside and
 * back, then lets a test take every free byte with one filler file and free it by deleting that
 * file.
 */
#include "support/disco_lleno.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vivi::test {
namespace {

constexpr const char* kRelleno = ".relleno";

}  // namespace

DiscoLleno::DiscoLleno(std::size_t bytes) : DiscoLleno(TempDir().path(), bytes) {}

DiscoLleno::DiscoLleno(std::filesystem::path carpeta, std::size_t bytes)
    : path_(std::move(carpeta)) {
    namespace fs = std::filesystem;
    // The copy is taken before the mount hides the folder's files, and is copied back only if the
    // mount succeeded.
    const TempDir copia;
    fs::copy(path_, copia.path(), fs::copy_options::recursive);
    const std::string opciones = "size=" + std::to_string(bytes) + ",mode=0755";
    montado_ =
        ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opciones.c_str()) == 0;
    if (montado_) fs::copy(copia.path(), path_, fs::copy_options::recursive);
}

DiscoLleno::~DiscoLleno() {
    // Detached, so that a file a test left open does not keep it mounted.
    if (montado_) ::umount2(path_.c_str(), MNT_DETACH);
}

void DiscoLleno::Llenar() {
    const int fd =
        ::open((path_ / kRelleno).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> bloque(4096, 'x');
    // Whole blocks go first until one fails, then single bytes take what is left of the last
    // partial block.
    while (::write(fd, bloque.data(), bloque.size()) > 0) {
    }
    while (::write(fd, bloque.data(), 1) > 0) {
    }
    ::close(fd);
}

void DiscoLleno::Liberar() { ::unlink((path_ / kRelleno).c_str()); }

}  // namespace vivi::test
