#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vivi {

// The file of the data folder that keeps the channel-manager pushes of saves until they
// have run, so that a stop, the daily restart or a crash loses none. Each event is one
// line appended to it:
//   "+<n> <clave>"  push n was queued; clave says what to push (the queue's owner's text,
//                   with "\" written "\\" and a line break "\n")
//   "-<n>"          push n has run
// A line counts only when it is whole: a crash can leave the last one cut short, and that
// one is ignored. Not for two threads at once: its owner serialises the calls.
class DiarioEnvios {
  public:
    struct Entrada {
        std::uint64_t id = 0;
        std::string clave;
    };

    // The pushes that a file holds and that have not run, in the order they were queued,
    // numbered from 1; a key found twice (queued again while its push ran) counts once, at
    // its first place. A missing file holds none. Throws std::system_error when the file
    // cannot be read.
    static std::vector<Entrada> Leer(const std::filesystem::path& ruta);

    // Rewrites the file with these pushes alone (under their own numbers), so it starts
    // free of finished and cut lines, and keeps it open for the next events. Reading and
    // writing are apart so that a file that cannot be written (a full disk, a read-only
    // file) still gives its pushes. Throws std::system_error when it cannot be written.
    DiarioEnvios(std::filesystem::path ruta, const std::vector<Entrada>& pendientes);
    ~DiarioEnvios();
    DiarioEnvios(const DiarioEnvios&) = delete;
    DiarioEnvios& operator=(const DiarioEnvios&) = delete;

    // These throw std::system_error (a full disk, say). A line written survives a kill
    // of the process; Sincronizar puts it on the disk (a "-" line that a crash of the
    // machine loses only makes its push run once more).
    void Anotar(const Entrada& entrada);
    void Borrar(std::uint64_t id);
    // Nothing is pending any more: the file starts again empty.
    void Vaciar();
    // The one call that may overlap the others (and itself), so that the writers of many
    // threads share the disk's flushes rather than wait for each in turn.
    void Sincronizar();

  private:
    void Escribir(std::string_view linea);

    std::filesystem::path ruta_;
    int fd_ = -1;
};

}  // namespace vivi
