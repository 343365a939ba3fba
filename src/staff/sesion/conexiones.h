#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/configuracion.h"
#include "core/http/call_context.h"
#include "core/log/logger.h"

namespace vivi {
class PoolsConexiones;
class TVivizodOvoSessionData;
}

namespace vivi::staff {

// Field n of a database-list entry (0 description, 1 server, 2 path, 3 default mark);
// "" when the entry is empty or has n fields or fewer. Never throws: a failure is logged.
std::string FGetDatosconexion(Logger& log, std::string_view entrada, std::int16_t n);

// The product's folders of this process, as the per-call module of a staff call needs them.
CarpetasProducto CarpetasDeLlamada(http::CallContext& ctx);

// The service's pools of the staff app's attachments, which the per-call module borrows from.
PoolsConexiones* PoolsDeLlamada(http::CallContext& ctx);

// Replaces the session's ListaConexiones with the module's current database list, and
// drops the pools of databases that the list no longer names.
void RellenarListaConexiones(http::CallContext& ctx, TVivizodOvoSessionData& datos);

// The entry (text after the first "=") of line `indice` of the session's ListaConexiones;
// throws std::out_of_range when there is no such line.
std::string EntradaListaConexiones(http::CallContext& ctx, int indice);

// The index of the last entry of the session's ListaConexiones whose description equals
// `descripcion` when both are upper-cased in ASCII; -1 when none does.
int IndiceDescripcion(http::CallContext& ctx, Logger& log, const std::string& descripcion);

// Opens the hotel database of entry `indice` of the session's ListaConexiones on the
// module (AbrirBD: a database error is logged and leaves the database closed); throws
// std::out_of_range when there is no such entry.
void AbrirEntrada(http::CallContext& ctx, TVivizodOvoSessionData& datos, int indice, Logger& log);

// A decimal integer text, whole; anything else throws std::invalid_argument.
int StrToInt(std::string_view texto);

// Removes every "^".
std::string SinCircunflejos(std::string_view texto);

// Upper case of the ASCII letters only: accented letters keep their case.
std::string MayusculasAscii(std::string_view texto);

}  // namespace vivi::staff
