#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi {

// The file in the data folder that names the process serving it (its id), for the message
// of a second process.
inline constexpr std::string_view kFicheroCerrojo = "VivizodOvo.lock";
// Names the locked descriptor that the daily restart hands to the program's new image.
inline constexpr const char* kVariableCerrojo = "VIVIZODOVO_LOCK_FD";

// Another process holds the folder, or the folder cannot be locked; what() is the level-2
// line that says so.
class CarpetaOcupada : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One process per data folder. Two processes on one folder would both rewrite the push
// journal by rename (one of them then journals into a deleted file) and both run its
// pushes, so the service takes an exclusive lock (flock) on the folder itself before it
// reads or writes anything else there, and keeps it for the life of the process. Nothing
// done to a file in the folder (VivizodOvo.lock deleted or replaced) lets the lock go, and
// every name of the folder (a link, a bind mount) reaches the same lock. The lock goes
// with the process, so a killed holder leaves nothing to clean up.
class CerrojoCarpeta {
  public:
    // Takes the lock and writes the process id to kFicheroCerrojo, or keeps the lock the
    // process's previous image handed over across the daily restart (the descriptor
    // kVariableCerrojo names, when it is this folder). Throws CarpetaOcupada when another
    // process holds it or the folder cannot be opened; nothing in the folder is touched
    // then.
    explicit CerrojoCarpeta(const std::filesystem::path& carpeta);
    ~CerrojoCarpeta();
    CerrojoCarpeta(const CerrojoCarpeta&) = delete;
    CerrojoCarpeta& operator=(const CerrojoCarpeta&) = delete;

    // Replaces the process image with the program again (/proc/self/exe with `argv`),
    // handing the lock over: the locked descriptor stays open across the exec and the
    // new image finds it in its environment, so no other process can take the folder
    // between the two. Returns only when the exec failed (errno says why); the lock is
    // then still held.
    void Reemplazar(char** argv);

  private:
    int fd_ = -1;
};

// Takes the data folder for this process. When it cannot, writes the reason as a level-2
// line to the folder's service log and to standard error, and gives nullopt: the caller
// exits with a non-zero status.
std::optional<CerrojoCarpeta> TomarCarpetaDatos(const std::filesystem::path& carpeta);

}  // namespace vivi
