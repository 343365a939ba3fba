/*
 * Sets or clears the file system's immutable attribute on one file through the flag ioctls, and
 * ties it to an object's life: the destructor clears it only when the constructor's setting took.
 */
#include "support/fichero_inmutable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace vivi::test {
namespace {

bool Marcar(const std::filesystem::path& ruta, bool inmutable) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit changes; every other attribute the file had is written back as it
        // was read.
        flags = inmutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

FicheroInmutable::FicheroInmutable(std::filesystem::path ruta)
    : ruta_(std::move(ruta)), fijado_(Marcar(ruta_, true)) {}

FicheroInmutable::~FicheroInmutable() { Quitar(); }

void FicheroInmutable::Quitar() {
    if (fijado_) Marcar(ruta_, false);
    fijado_ = false;
}

}  // namespace vivi::test
