#pragma once

#include <filesystem>
#include <string>

namespace vivi {

inline constexpr const char* kNombreServicio = "DuzaruvIvaVuvovu";
inline constexpr const char* kUnidadFirebird = "firebird3.0.service";
inline constexpr const char* kCarpetaUnidades = "/etc/systemd/system";

// The text of the service's systemd unit: runs `programa` in the foreground (with
// --appdata when `appdata` is not empty, made absolute from the current folder, since the
// unit's service starts in "/"), after and wanting the Firebird server's unit, restarted on
// failure, told of readiness through sd_notify. Both paths are quoted for ExecStart.
std::string TextoUnidad(const std::filesystem::path& programa, const std::string& appdata);

// Write and remove <carpeta>/DuzaruvIvaVuvovu.service; throw std::system_error on failure.
// The unit serves the application-data root this process's run would serve (--appdata,
// else VIVIZODOVO_APPDATA, else /var/lib: TVistaPaths::RootsFromEnvironment), whatever the
// environment systemd gives it.
std::filesystem::path InstalarUnidad(const std::filesystem::path& carpeta,
                                     const std::filesystem::path& programa);
bool DesinstalarUnidad(const std::filesystem::path& carpeta);

}  // namespace vivi
