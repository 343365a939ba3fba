#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/db/file_identity.h"

namespace vivi::log {

// A file opened for appending only, created when missing and never truncated. Each
// record goes out in one write and is flushed to the disk before Append returns. A lock
// per file keeps records of different threads whole and in the order they were written.
//
// The file follows its name: an administrator may rename it (a log rotation), delete it
// (to free the space) or leave it unwritable for a while, and the service runs for weeks.
// At most every `revision`, and at once after a failed write, the name is looked at again:
// once it names another file or none, the file held is let go (a deleted file's space is
// freed) and the name is opened afresh, created when missing; a name that cannot be opened
// is tried again at the same pace. Only a plain file is written: a name that holds a FIFO,
// a device or a socket (or a link to one) is never opened for writing, so neither a pipe
// without a reader nor one whose reader went can hold or end a caller. Records that cannot
// be written are lost; the console says so once when that starts and once when records
// reach the file again, outside the lock, so that a console that blocks holds no one else.
class LogFile {
  public:
    static constexpr std::chrono::milliseconds kRevision{2000};

    explicit LogFile(std::filesystem::path path, std::chrono::milliseconds revision = kRevision);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Never throws; the caller cannot tell whether the record reached the file.
    void Append(std::string_view record) noexcept;

  private:
    using Clock = std::chrono::steady_clock;

    // These run under mutex_. Each returns 0 or the errno of its failure.
    int Poner(std::string_view record);
    // Opens the name when nothing is held, or when it no longer names the file held.
    int Seguir();
    int Abrir();
    int Escribir(std::string_view record);
    // The outcome of a write, when records stop or start again reaching the file with it:
    // what the console is to say (0: records reach it again).
    std::optional<int> Anotar(int error);

    // Without the lock: says it on the console.
    void Avisar(std::optional<int> aviso) const noexcept;

    const std::filesystem::path path_;
    const std::chrono::milliseconds revision_;
    std::mutex mutex_;
    int fd_ = -1;
    db::FileIdentity abierto_;  // of the file held
    int errorApertura_ = 0;     // why the name could not be opened last time
    std::uint64_t aperturas_ = 0;  // files opened so far
    Clock::time_point revisar_;  // when the name is next looked at
    bool perdiendo_ = false;     // records are being lost (said on the console)
};

}  // namespace vivi::log
