#include "core/ini/lectura_entera.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace vivi::ini {
namespace {

using namespace std::chrono_literals;

// How often a reader that waits looks at the file again.
constexpr auto kPaso = 20ms;

std::int64_t Nanos(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The file's text, when all `size` bytes of it were read; none when it was cut meanwhile.
// A file that cannot be opened reads as empty, as a missing one does.
std::optional<std::string> LeerTexto(const std::filesystem::path& path, bool existe,
                                     off_t size) {
    if (!existe) return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = std::move(text).str();
    if (static_cast<off_t>(s.size()) != size) return std::nullopt;
    return s;
}

}  // namespace

std::shared_ptr<LecturaEntera> LecturaEntera::De(const std::filesystem::path& path) {
    // The one place that knows every reader of a file, so that none of them takes a
    // half-written file for want of the others' reading. Kept for the life of the process,
    // not only while some reader holds it: the product's settings are read by each staff
    // call's own module, and a call alone would otherwise find no reading and wait for a
    // file that its writer keeps changing. The service reads a handful of files.
    static std::mutex mu;
    static std::map<std::filesystem::path, std::shared_ptr<LecturaEntera>> lecturas;
    std::error_code ec;
    auto clave = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) clave = path;
    std::lock_guard lock(mu);
    auto& lectura = lecturas[clave];
    if (!lectura) lectura = std::make_shared<LecturaEntera>(path);
    return lectura;
}

LecturaEntera::Identidad LecturaEntera::Mirar(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return Identidad{true, st.st_dev, st.st_ino, st.st_size, Nanos(st.st_mtim), Nanos(st.st_ctim)};
}

LecturaEntera::Lectura LecturaEntera::Probar(const Identidad& id, Reloj::time_point ahora,
                                             bool forzar) {
    if (id != vista_) {
        vista_ = id;
        desde_ = ahora;
    }
    timespec reloj{};
    ::clock_gettime(CLOCK_REALTIME, &reloj);
    const auto edad = std::chrono::nanoseconds(Nanos(reloj) - std::max(id.mtime_ns, id.ctime_ns));
    // A missing file is settled at once for a first reading; after one, it may be an
    // editor's delete before it writes the file again.
    const bool asentada = ahora - desde_ >= kAsiento ||
                          (id.existe ? edad >= kAsiento : lectura_ == nullptr);
    if (!asentada && !forzar) return nullptr;
    const auto texto = LeerTexto(path_, id.existe, id.size);
    if (!texto || Mirar(path_) != id) return nullptr;  // changed while read
    lectura_ = std::make_shared<const Lines>(Split(*texto));
    leida_ = id;
    return lectura_;
}

LecturaEntera::Lectura LecturaEntera::Tomar(bool asentada) {
    const auto hasta = Reloj::now() + kEsperaMaxima;
    for (;;) {
        // Outside the lock: the readers of an unchanged file hold it only to compare.
        const Identidad id = Mirar(path_);
        {
            std::lock_guard lock(mu_);
            if (lectura_ && id == leida_) return lectura_;
            const auto ahora = Reloj::now();
            if (auto nueva = Probar(id, ahora, ahora >= hasta)) return nueva;
            // Changed lately, or while read: what it said before it changed.
            if (lectura_ && !asentada) return lectura_;
        }
        std::this_thread::sleep_for(kPaso);
    }
}

void LecturaEntera::Escrita(Lines lines) {
    std::lock_guard lock(mu_);
    leida_ = vista_ = Mirar(path_);
    desde_ = Reloj::now() - kAsiento;
    lectura_ = std::make_shared<const Lines>(std::move(lines));
}

}  // namespace vivi::ini
