#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi {

// The file in the data folder whose lock says which process serves the folder.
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
// pushes, so the service takes an exclusive lock (flock) on VivizodOvo.lock before it
// reads or writes anything else in the folder, and keeps it for the life of the process.
// The file holds the holder's process id, for the message of a second process; the lock
// itself goes with the process, so a killed holder leaves nothing to clean up.
class CerrojoCarpeta {
  public:
    // Takes the lock, or keeps the one the process's previous image handed over across
    // the daily restart (the descriptor kVariableCerrojo names, when it is this folder's
    // locked file). Throws CarpetaOcupada when another process holds it or the file
    // cannot be opened; nothing else in the folder is touched.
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
    std::filesystem::path ruta_;
    int fd_ = -1;
};

// Takes the data folder for this process. When it cannot, writes the reason as a level-2
// line to the folder's service log and to standard error, and gives nullopt: the caller
// exits with a non-zero status.
std::optional<CerrojoCarpeta> TomarCarpetaDatos(const std::filesystem::path& carpeta);

}  // namespace vivi
