#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/log/log_file.h"
#include "core/log/logger.h"
#include "core/time/datetime.h"

namespace vivi::log {

// The service's two logs in the data folder: the monthly service log, named after the
// local month at construction (so a process keeps its name until it restarts), and the
// channel-manager trace LOG/ConChannel.LOG. Each follows its name (see LogFile).
class ServiceLogger : public Logger {
  public:
    // revision: how often each log looks at its name (LogFile).
    explicit ServiceLogger(const std::filesystem::path& dataFolder,
                           std::chrono::milliseconds revision = LogFile::kRevision);

    void EscribirLog(std::uint8_t nivel, std::string_view mensaje) override;
    void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) override;

    const std::filesystem::path& ServiceLogPath() const { return log_.Path(); }
    const std::filesystem::path& ChannelLogPath() const { return channel_.Path(); }

    // "VivizodOvo_yyyy-mm.log" for the month of the given local date.
    static std::string NombreLogServicio(TDateTime now);

  private:
    static void Write(LogFile& file, std::uint8_t nivel, std::string_view mensaje) noexcept;

    LogFile log_;
    LogFile channel_;
};

}  // namespace vivi::log
