/*
 * Writes the service log and the channel-manager trace, which live in the data folder. Each
 * message becomes one fixed-size record and is appended to the matching LogFile.
 */
#include "core/log/service_logger.h"

#include <cstdio>
#include <system_error>

#include "core/log/log_record.h"

namespace vivi::log {
namespace {

std::filesystem::path ChannelPath(const std::filesystem::path& dataFolder) {
    std::filesystem::path dir = dataFolder / "LOG";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows as a file that won't open
    return dir / "ConChannel.LOG";
}

}  // namespace

std::string ServiceLogger::NombreLogServicio(TDateTime now) {
    int y, m, d;
    DecodeDate(now, y, m, d);
    char buf[40];
    // %.4d and %.2d pad with zeros, so month 3 appears as "03" and every name has the same width.
    std::snprintf(buf, sizeof buf, "VivizodOvo_%.4d-%.2d.log", y, m);
    return buf;
}

ServiceLogger::ServiceLogger(const std::filesystem::path& dataFolder,
                             std::chrono::milliseconds revision)
    : log_(dataFolder / NombreLogServicio(Now()), revision),
      channel_(ChannelPath(dataFolder), revision) {}

void ServiceLogger::Write(LogFile& file, std::uint8_t nivel, std::string_view mensaje) noexcept {
    try {
        // The time stamp is taken per record. Anything LineaLog throws while building it is caught
        // below, so neither EscribirLog nor EscribirLogChannel ever fails its caller.
        file.Append(LineaLog(Now(), nivel, mensaje));
    } catch (...) {
        // A log must never fail its caller.
    }
}

void ServiceLogger::EscribirLog(std::uint8_t nivel, std::string_view mensaje) {
    Write(log_, nivel, mensaje);
}

void ServiceLogger::EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) {
    Write(channel_, nivel, mensaje);
}

}  // namespace vivi::log
