/*
 * Keeps a journal of queued pushes as an append-only text file. Leer replays the file's '+' and
 * '-' lines into the pushes still open and renumbers them from 1. The constructor rewrites the
 * file with just those pushes and reopens it for appending. Anotar and Borrar each append one line
 * through Escribir, which cuts a failed write back so no partial line stays behind. Vaciar
 * truncates and Sincronizar flushes through the same descriptor that the constructor opens.
 */
#include "core/service/diario_envios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/ini/fichero_entero.h"

namespace vivi {
namespace {

// Only the backslash and the line break are escaped, so a key always fits on one line and
// Desescapar can undo it. For example, a key made of x, a backslash and a line break is written as
// x, two backslashes, a backslash and n.
std::string Escapar(std::string_view clave) {
    std::string r;
    r.reserve(clave.size());
    for (char c : clave) {
        if (c == '\\') {
            r += "\\\\";
        } else if (c == '\n') {
            r += "\\n";
        } else {
            r += c;
        }
    }
    return r;
}

// Undoes Escapar. A backslash at the very end, or before any character other than a backslash or
// n, makes the whole key unreadable (nullopt), so LeerEvento drops its line.
std::optional<std::string> Desescapar(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] != '\\') {
            r += texto[i];
            continue;
        }
        // Moves onto the escaped character; reaching the end means the escape was cut off.
        if (++i == texto.size()) return std::nullopt;
        if (texto[i] == '\\') {
            r += '\\';
        } else if (texto[i] == 'n') {
            r += '\n';
        } else {
            return std::nullopt;
        }
    }
    return r;
}

std::string LineaAnotada(const DiarioEnvios::Entrada& e) {
    return "+" + std::to_string(e.id) + " " + Escapar(e.clave) + "\n";
}

// One line of the file: '+' with its key, or '-'. Anything else (a line some hand or fault
// left) is passed over.
struct Evento {
    char tipo = 0;
    std::uint64_t id = 0;
    std::string clave;
};

// "+7 abc" gives tipo '+', id 7 and clave "abc". A '-' line with anything after its number, a '+'
// line with no key, or a missing number all give nullopt.
std::optional<Evento> LeerEvento(std::string_view linea) {
    if (linea.empty() || (linea[0] != '+' && linea[0] != '-')) return std::nullopt;
    Evento ev;
    ev.tipo = linea[0];
    const char* fin = linea.data() + linea.size();
    const auto [p, ec] = std::from_chars(linea.data() + 1, fin, ev.id);
    // At least one digit must be read; a number too large for uint64 also fails here.
    if (ec != std::errc() || p == linea.data() + 1) return std::nullopt;
    const std::string_view resto(p, static_cast<size_t>(fin - p));
    if (ev.tipo == '-') {
        if (!resto.empty()) return std::nullopt;
        return ev;
    }
    // A '+' line needs a space after the number and at least one character of key.
    if (resto.size() < 2 || resto[0] != ' ') return std::nullopt;
    auto clave = Desescapar(resto.substr(1));
    if (!clave) return std::nullopt;
    ev.clave = std::move(*clave);
    return ev;
}

// A file that does not exist reads as empty text. Any other failure to open, including a failing
// exists check, throws with errno, or with EIO when errno is zero.
std::string LeerFichero(const std::filesystem::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(ruta, ec) && !ec) return {};
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "Cannot read " + ruta.string());
    }
    std::ostringstream texto;
    texto << in.rdbuf();
    return texto.str();
}

// The pushes queued and not run, in the order they were queued, each key once.
std::vector<DiarioEnvios::Entrada> LeerPendientes(std::string_view texto) {
    // The map is ordered by id, so walking it gives queue order. emplace keeps the first '+' of a
    // repeated id, and a '-' for an id never seen does nothing.
    std::map<std::uint64_t, std::string> abiertas;
    // Only whole lines: whatever follows the last line break is a cut write.
    for (size_t fin; (fin = texto.find('\n')) != std::string_view::npos;
         texto.remove_prefix(fin + 1)) {
        auto ev = LeerEvento(texto.substr(0, fin));
        if (!ev) continue;
        if (ev->tipo == '+') {
            abiertas.emplace(ev->id, std::move(ev->clave));
        } else {
            abiertas.erase(ev->id);
        }
    }
    std::vector<DiarioEnvios::Entrada> r;
    std::set<std::string> vistas;
    for (auto& [id, clave] : abiertas) {
        // A key that is open under two ids keeps only its lowest id. For example, +3 k, +4 j and
        // +5 k give the entries 1 k and 2 j.
        if (!vistas.insert(clave).second) continue;
        r.push_back({r.size() + 1, std::move(clave)});
    }
    return r;
}

}  // namespace

std::vector<DiarioEnvios::Entrada> DiarioEnvios::Leer(const std::filesystem::path& ruta) {
    return LeerPendientes(LeerFichero(ruta));
}

DiarioEnvios::DiarioEnvios(std::filesystem::path ruta, const std::vector<Entrada>& pendientes)
    : ruta_(std::move(ruta)) {
    std::string texto;
    for (const Entrada& e : pendientes) texto += LineaAnotada(e);
    ReplaceFile(ruta_, texto);
    // The open follows ReplaceFile, so the descriptor refers to the rewritten file. O_APPEND makes
    // each write land at the end, even after Vaciar has truncated the file.
    fd_ = ::open(ruta_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) FalloEscritura(ruta_, errno);
}

DiarioEnvios::~DiarioEnvios() {
    if (fd_ >= 0) ::close(fd_);
}

void DiarioEnvios::Anotar(const Entrada& entrada) { Escribir(LineaAnotada(entrada)); }

void DiarioEnvios::Borrar(std::uint64_t id) { Escribir("-" + std::to_string(id) + "\n"); }

void DiarioEnvios::Vaciar() {
    if (::ftruncate(fd_, 0) != 0) FalloEscritura(ruta_, errno);
}

void DiarioEnvios::Sincronizar() {
    if (::fdatasync(fd_) != 0) FalloEscritura(ruta_, errno);
}

void DiarioEnvios::Escribir(std::string_view linea) {
    // The end is recorded before writing so that a failed write can be cut back to it; when lseek
    // fails (negative), no trim is done.
    const off_t antes = ::lseek(fd_, 0, SEEK_END);
    try {
        WriteAll(fd_, linea, ruta_);
    } catch (...) {
        // A line cut short by a full disk must not run into the next one.
        if (antes >= 0) (void)::ftruncate(fd_, antes);
        // Rethrows, so the caller still sees the write error after the trim.
        throw;
    }
}

}  // namespace vivi
