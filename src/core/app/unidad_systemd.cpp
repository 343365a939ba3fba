#include "core/app/unidad_systemd.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vivi {

std::string TextoUnidad(const std::filesystem::path& programa, const std::string& appdata) {
    std::string exec = programa.string();
    if (!appdata.empty()) exec += " --appdata \"" + appdata + "\"";
    return std::string("[Unit]\n") + "Description=VivizodOvo\n" + "After=network-online.target " +
           kUnidadFirebird + "\n" + "Wants=network-online.target " + kUnidadFirebird + "\n" +
           "\n[Service]\n" + "Type=notify\n" + "NotifyAccess=main\n" + "ExecStart=" + exec +
           "\n" + "Restart=on-failure\n" + "RestartSec=5\n" + "TimeoutStartSec=120\n" +
           "\n[Install]\n" + "WantedBy=multi-user.target\n";
}

std::filesystem::path InstalarUnidad(const std::filesystem::path& carpeta,
                                     const std::filesystem::path& programa,
                                     const std::string& appdata) {
    const auto ruta = carpeta / (std::string(kNombreServicio) + ".service");
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << TextoUnidad(programa, appdata);
    f.close();
    if (!f) throw std::system_error(errno, std::generic_category(), ruta.string());
    return ruta;
}

bool DesinstalarUnidad(const std::filesystem::path& carpeta) {
    return std::filesystem::remove(carpeta / (std::string(kNombreServicio) + ".service"));
}

}  // namespace vivi
