#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/ini/ini_text.h"

namespace vivi::ini {

// What a settings file says, as last read whole. An administrator's editor truncates the
// file and writes it again; a read in between sees it empty or cut, and a call would then
// run on defaults that the file does not say (a web reservation stored provisional and
// unconfirmed where the file asks for firm and confirmed ones). So a file that changed
// within the last `kAsiento` may be half-written: its last whole reading goes on being
// used until it has stayed put that long, and is then read once. An unchanged file costs
// one stat per use, no reading or parsing.
//
// A change counts as settled when the file's own time is that old by the system clock, or
// when this reader has seen it unchanged that long (a clock set back). A reader with no
// reading yet waits for a settled one (`kEsperaMaxima` at most, then takes a reading that
// stayed put while read). A writer waits for a settled file in the same way, so that it
// never writes back a half-written one. What the service writes itself is whole at once.
//
// Thread-safe.
class LecturaEntera {
  public:
    using Lectura = std::shared_ptr<const Lines>;
    static constexpr std::chrono::milliseconds kAsiento{200};
    static constexpr std::chrono::seconds kEsperaMaxima{2};

    // The reading of the file at `path`, one for the whole process: a write through one
    // reader of the file is seen whole by the others at once, and a reader made anew (a
    // session's, a staff call's) finds the last whole reading instead of waiting.
    static std::shared_ptr<LecturaEntera> De(const std::filesystem::path& path);

    explicit LecturaEntera(std::filesystem::path path) : path_(std::move(path)) {}

    // The file as last read whole (a missing file reads as empty).
    Lectura Leer() { return Tomar(false); }
    // The file as it stands once settled, for a change of it.
    Lectura LeerAsentada() { return Tomar(true); }
    // The service has just replaced the file at once with `lines`: whole, and read so.
    void Escrita(Lines lines);

  private:
    using Reloj = std::chrono::steady_clock;
    // Which file stands at the path, and how far it was written: any write changes it.
    struct Identidad {
        bool existe = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const Identidad&) const = default;
    };
    static Identidad Mirar(const std::filesystem::path& path);

    Lectura Tomar(bool asentada);
    // With mu_ held: the file as `id` says it stands, read whole, when it has settled (or
    // `forzar`: whenever it stays put while read); null otherwise.
    Lectura Probar(const Identidad& id, Reloj::time_point ahora, bool forzar);

    const std::filesystem::path path_;
    std::mutex mu_;
    Lectura lectura_;        // guarded by mu_: the last whole reading, of the file `leida_`
    Identidad leida_;        // guarded by mu_
    Identidad vista_;        // guarded by mu_: the file as last seen, unchanged since `desde`
    Reloj::time_point desde_{};  // guarded by mu_
};

}  // namespace vivi::ini
