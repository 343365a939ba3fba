#include "core/app/limite_ficheros.h"

#include <sys/resource.h>

#include <fstream>

namespace vivi {
namespace {

constexpr rlim_t kTopeNucleoDefecto = 1048576;  // fs.nr_open's usual value

// The most files a process can be allowed, for an unlimited figure.
rlim_t TopeNucleo() {
    std::ifstream f("/proc/sys/fs/nr_open");
    rlim_t tope = 0;
    if (f >> tope && tope > 0) return tope;
    return kTopeNucleoDefecto;
}

rlim_t Acotado(rlim_t limite) { return limite == RLIM_INFINITY ? TopeNucleo() : limite; }

}  // namespace

std::size_t ElevarLimiteFicheros() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
    const rlim_t objetivo = Acotado(l.rlim_max);
    if (l.rlim_cur < objetivo) {
        rlimit nuevo = l;
        nuevo.rlim_cur = objetivo;
        // A refusal leaves the limit as it was; the figure returned says which holds.
        ::setrlimit(RLIMIT_NOFILE, &nuevo);
    }
    return LimiteFicheros();
}

std::size_t LimiteFicheros() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
    return static_cast<std::size_t>(Acotado(l.rlim_cur));
}

}  // namespace vivi
