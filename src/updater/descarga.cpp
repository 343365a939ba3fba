/*
 * Fetches an update's installer through the update's own HTTP client and saves it, under a
 * versioned name, in the user's application-data folder. The address is percent-encoded before the
 * request. Status and failures go to the update's optional callback, and the file is written under
 * a temporary name and then renamed. CancelarDescarga and Descargar share the update's Cancelar
 * flag: the first disconnects and sets it, and the second clears it before the transfer and reads
 * it once the transfer returns or throws.
 */
#include "updater/descarga.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "updater/idhttp_descarga.h"
#include "updater/programa.h"

namespace vivi {
namespace {

void Informar(const TActualizacion& a, const std::string& texto, std::int16_t tipo) {
    if (a.OnEstado) a.OnEstado(texto, tipo);
}

std::string VersionTexto(const TActualizacion& a) {
    return std::to_string(a.Major) + "." + std::to_string(a.Minor) + "." +
           std::to_string(a.Release) + "." + std::to_string(a.Build);
}

// Writes beside the target and renames it into place, so that a failed write never
// leaves a file under the installer's name that looks complete.
void GuardarArchivo(const std::filesystem::path& destino, const std::string& datos) {
    std::filesystem::path temporal = destino;
    temporal += ".part";
    {
        std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
        out.write(datos.data(), static_cast<std::streamsize>(datos.size()));
        // Checking the stream after close catches a failure of either the write or the final
        // flush; the partial file is then removed.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporal, ec);
            throw std::runtime_error("No se puede escribir " + destino.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporal, destino, ec);
    if (ec) {
        std::filesystem::remove(temporal, ec);
        throw std::runtime_error("No se puede escribir " + destino.string());
    }
}

}  // namespace

std::string NombreDescarga(const TActualizacion& a) {
    std::string url = a.URLInstalador;
    for (char& ch : url) {
        if (ch == '/') ch = '\\';
    }
    // Both separators become backslashes so that one search finds the last segment, and a colon
    // also ends it: "C:Setup.exe" yields "Setup.exe".
    const auto corte = url.find_last_of("\\:");
    std::string nombre = corte == std::string::npos ? url : url.substr(corte + 1);
    const auto punto = nombre.rfind('.');
    const std::string extension = punto == std::string::npos ? "" : nombre.substr(punto);
    if (!extension.empty()) {
        // Every occurrence is removed, so "app.exe.exe" becomes "app" before the version and a
        // single ".exe" are appended. A name without a dot has no extension and gets only the
        // version.
        for (auto pos = nombre.find(extension); pos != std::string::npos;
             pos = nombre.find(extension, pos)) {
            nombre.erase(pos, extension.size());
        }
    }
    return nombre + " " + VersionTexto(a) + extension;
}

std::string URLEncode(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : url) {
        // Control bytes, the space, DEL, every non-ASCII byte and the listed characters are
        // escaped. '%', '/', ':' and '?' pass through, so an address that already holds %XX
        // escapes keeps them. Example: "a b" becomes "a%20b".
        const bool escapar = ch <= 0x20 || ch >= 0x7F || std::string_view("\"<>\\^`{|}").find(
                                                              static_cast<char>(ch)) !=
                                                              std::string_view::npos;
        if (escapar) {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0x0F];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

bool Descargar(TActualizacion& a, std::string* ruta, TVistaPaths& paths) {
    try {
        const std::string nombre = NombreDescarga(a);
        if (!a.Programa) throw std::logic_error("La actualización no tiene programa");
        if (!a.IdHTTP) throw std::logic_error("La actualización no tiene cliente HTTP");
        paths.SetSubPath("\\Rizuru Vururudorur\\RUverivur\\" + a.Programa->Aplicacion + "\\");
        const std::filesystem::path carpeta =
            std::filesystem::path(paths.GetUserAppDataPath() + paths.SubPath());
        std::filesystem::create_directories(carpeta);
        const std::filesystem::path destino = carpeta / nombre;

        // Cleared before each transfer so that a cancel left over from an earlier download does
        // not end this one.
        a.Cancelar = false;
        std::string datos;
        try {
            datos = a.IdHTTP->Get(URLEncode(a.URLInstalador));
        } catch (...) {
            a.IdHTTP->Disconnect();
            // A transfer that the user cut off is a cancellation, not a failed download.
            if (a.Cancelar) {
                Informar(a, "Descarga cancelada", 1);
                return false;
            }
            throw;
        }
        // A transfer can also return normally after a cancel; its data is then discarded instead
        // of saved.
        a.IdHTTP->Disconnect();
        if (a.Cancelar) {
            Informar(a, "Descarga cancelada", 1);
            return false;
        }
        Informar(a, "Descarga completa", 0);
        GuardarArchivo(destino, datos);
        if (ruta) *ruta = std::filesystem::absolute(destino).string();
        return true;
    } catch (const std::exception& e) {
        Informar(a, "Error descargando actualización:", 1);
        Informar(a, e.what(), -1);
        return false;
    }
}

void CancelarDescarga(TActualizacion& a) {
    try {
        if (a.IdHTTP) a.IdHTTP->Disconnect();
    } catch (const std::exception& e) {
        Informar(a, "Error cerrando conexión:", 1);
        Informar(a, e.what(), -1);
    }
    // The flag is set even when the disconnect failed, so Descargar still treats the end of the
    // transfer as a cancellation.
    a.Cancelar = true;
}

}  // namespace vivi
