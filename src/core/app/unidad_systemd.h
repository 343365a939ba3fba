#pragma once

#include <filesystem>
#include <string>

namespace vivi {

inline constexpr const char* kNombreServicio = "DuzaruvIvaVuvovu";
inline constexpr const char* kUnidadFirebird = "firebird3.0.service";
inline constexpr const char* kCarpetaUnidades = "/etc/systemd/system";

// The text of the service's systemd unit: runs `programa` in the foreground (with
// --appdata when `appdata` is not empty), after and wanting the Firebird server's unit,
// restarted on failure, told of readiness through sd_notify.
std::string TextoUnidad(const std::filesystem::path& programa, const std::string& appdata);

// Write and remove <carpeta>/DuzaruvIvaVuvovu.service; throw std::system_error on failure.
std::filesystem::path InstalarUnidad(const std::filesystem::path& carpeta,
                                     const std::filesystem::path& programa,
                                     const std::string& appdata);
bool DesinstalarUnidad(const std::filesystem::path& carpeta);

}  // namespace vivi
