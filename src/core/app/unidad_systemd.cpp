#include "core/app/unidad_systemd.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/paths/vista_paths.h"

namespace vivi {
namespace {

// systemd's default soft limit of 1024 files does not even hold the default MaxSesiones of
// 1000 sessions, each of which may keep a database attachment. 65536 holds them with the
// request pool, the engine's files and the default connection cap derived from it (some
// 64,000), and leaves room to raise MaxSesiones tenfold; every figure stays well below the
// kernel's per-process ceiling.
constexpr const char* kLimiteFicheros = "65536";

// One word of ExecStart, quoted: systemd splits the line at blanks outside quotes, reads
// C escapes inside them, and expands specifiers ("%") and, in the arguments, variables
// ("$"), so each stands for itself doubled. The program's own path takes no variables.
std::string Palabra(const std::string& texto, bool argumento) {
    std::string palabra = "\"";
    for (const char c : texto) {
        if (c == '"' || c == '\\') {
            palabra += '\\';
            palabra += c;
        } else if (c == '\n') {
            palabra += "\\n";
        } else if (c == '%' || (c == '$' && argumento)) {
            palabra += {c, c};
        } else {
            palabra += c;
        }
    }
    return palabra + "\"";
}

}  // namespace

std::string TextoUnidad(const std::filesystem::path& programa, const std::string& appdata) {
    std::string exec = Palabra(programa.string(), false);
    if (!appdata.empty()) {
        const auto raiz = std::filesystem::absolute(appdata).lexically_normal();
        exec += " --appdata " + Palabra(raiz.string(), true);
    }
    return std::string("[Unit]\n") + "Description=VivizodOvo\n" + "After=network-online.target " +
           kUnidadFirebird + "\n" + "Wants=network-online.target " + kUnidadFirebird + "\n" +
           "\n[Service]\n" + "Type=notify\n" + "NotifyAccess=main\n" + "ExecStart=" + exec + "\n" +
           "Restart=on-failure\n" + "RestartSec=5\n" + "TimeoutStartSec=120\n" +
           "LimitNOFILE=" + kLimiteFicheros + "\n" + "\n[Install]\n" +
           "WantedBy=multi-user.target\n";
}

std::filesystem::path InstalarUnidad(const std::filesystem::path& carpeta,
                                     const std::filesystem::path& programa) {
    const auto ruta = carpeta / (std::string(kNombreServicio) + ".service");
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << TextoUnidad(programa, TVistaPaths::RootsFromEnvironment().CommonAppData);
    f.close();
    if (!f) throw std::system_error(errno, std::generic_category(), ruta.string());
    return ruta;
}

bool DesinstalarUnidad(const std::filesystem::path& carpeta) {
    return std::filesystem::remove(carpeta / (std::string(kNombreServicio) + ".service"));
}

}  // namespace vivi
