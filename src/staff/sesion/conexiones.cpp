/*
 * Turns the staff session's database list into opened hotel databases. RellenarListaConexiones
 * copies the configured list into the per-call instance's ListaConexiones and keeps only the pools
 * that the new list still names. IndiceDescripcion, EntradaListaConexiones and AbrirEntrada then
 * read that same list, so they see it as it was last filled. AbrirEntrada splits an entry with
 * FGetDatosconexion into server, path and default mark, and hands them to AbrirBD. The remaining
 * functions are small text helpers for the callers.
 */
#include "staff/sesion/conexiones.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "core/config/comma_text.h"
#include "core/paths/vista_paths.h"
#include "core/service/llamada.h"
#include "core/service/tvivizodovo.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "core/text/echo.h"

namespace vivi::staff {

std::string FGetDatosconexion(Logger& log, std::string_view entrada, std::int16_t n) {
    if (entrada.empty()) return {};
    try {
        const auto items = CommaTextSplit(entrada);
        // The throw stays inside the try, so a negative n is logged and answers "" like any other
        // failure. For "Hotel,srv,/h.fdb" with n 3, items has three fields and the result is "".
        if (n < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(n) + ")");
        if (static_cast<size_t>(n) < items.size()) return items[static_cast<size_t>(n)];
    } catch (const std::exception&) {
        log.EscribirLog(kInfo, "Error en FGetDatosconexion");
    }
    return {};
}

CarpetasProducto CarpetasDeLlamada(http::CallContext& ctx) {
    // Vestora.ini lives in the service's own data folder, next to VivizodOvo.ini.
    const auto& ini = LlamadaDe(ctx).Ini().IniServicio().FileName();
    // The first folder is the directory that holds the service's ini file.
    return {ini.parent_path().string(), GetVistaPaths().GetCommonDocumentsPath()};
}

PoolsConexiones* PoolsDeLlamada(http::CallContext& ctx) {
    return &LlamadaDe(ctx).Servicios().PoolsStaff();
}

void RellenarListaConexiones(http::CallContext& ctx, TVivizodOvoSessionData& datos) {
    auto& lista = InstanciaDe(ctx).ListaConexiones;
    // The assignment replaces the whole list, so the loop below builds names from the new entries
    // only.
    lista = datos.Configuracion().ListaBasesDatos();
    std::set<std::string> nombres;
    Logger& log = LlamadaDe(ctx).Log();
    for (const auto& linea : lista) {
        const std::string entrada = ValueOf(linea);
        // A pool's name comes from the server (field 1) and the path (field 2), so an entry whose
        // server or path changed no longer keeps its old pool.
        nombres.insert(TVivizodOvoSessionData::NombreBD(FGetDatosconexion(log, entrada, 1),
                                                        FGetDatosconexion(log, entrada, 2)));
    }
    // Through the set, two entries that name the same database count as one name.
    datos.ConservarPools(nombres);
}

std::string EntradaListaConexiones(http::CallContext& ctx, int indice) {
    const auto& lista = InstanciaDe(ctx).ListaConexiones;
    if (indice < 0 || static_cast<size_t>(indice) >= lista.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(indice) + ")");
    return ValueOf(lista[static_cast<size_t>(indice)]);
}

int IndiceDescripcion(http::CallContext& ctx, Logger& log, const std::string& descripcion) {
    const std::string buscada = MayusculasAscii(descripcion);
    const auto& lista = InstanciaDe(ctx).ListaConexiones;
    int indice = -1;
    // The loop never breaks, so the last match wins: with "Hotel" at index 0 and "HOTEL" at index
    // 3, a search for "hotel" gives 3.
    for (size_t i = 0; i < lista.size(); ++i) {
        if (MayusculasAscii(FGetDatosconexion(log, ValueOf(lista[i]), 0)) == buscada)
            indice = static_cast<int>(i);
    }
    return indice;
}

void AbrirEntrada(http::CallContext& ctx, TVivizodOvoSessionData& datos, int indice, Logger& log) {
    // Throws before any field is read when the index is out of range.
    const std::string entrada = EntradaListaConexiones(ctx, indice);
    const std::string defecto = FGetDatosconexion(log, entrada, 3);
    const std::string ruta = FGetDatosconexion(log, entrada, 2);
    const std::string servidor = FGetDatosconexion(log, entrada, 1);
    datos.AbrirBD(servidor, ruta, defecto);
}

int StrToInt(std::string_view texto) {
    int valor = 0;
    const char* fin = texto.data() + texto.size();
    const char* inicio = texto.data();
    // One sign at most: from_chars takes the '-' of "+-5" after the '+' is skipped.
    const bool mas = inicio != fin && *inicio == '+';
    if (mas) ++inicio;
    const auto r = std::from_chars(inicio, fin, valor);
    // "+5" gives 5 and "-5" gives -5; "+-5", "", " 5" and "5x" throw. A value beyond int's range
    // also throws, because from_chars reports result_out_of_range.
    if (texto.empty() || (mas && inicio != fin && *inicio == '-') || r.ec != std::errc() ||
        r.ptr != fin)
        throw std::invalid_argument("'" + EchoedValue(texto) + "' is not a valid integer value");
    return valor;
}

std::string SinCircunflejos(std::string_view texto) {
    std::string r;
    for (char c : texto)
        if (c != '^') r += c;
    return r;
}

std::string MayusculasAscii(std::string_view texto) {
    std::string r(texto);
    // Bytes outside a to z, including those of multi-byte UTF-8 letters, are copied as they are.
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

}  // namespace vivi::staff
