#pragma once

#include <string>
#include <string_view>

#include "core/paths/vista_paths.h"
#include "core/version/actualizacion.h"

namespace vivi {

// The installer's name as saved: the last segment of the address with every occurrence of
// its extension removed, a blank, the version, the extension ("Setup 1.3.2.0.exe").
std::string NombreDescarga(const TActualizacion& a);

// Address with the characters that may not stand in one escaped as %XX.
std::string URLEncode(std::string_view url);

// Downloads the update's installer through its HTTP client into
// <user app data>/Rizuru Vururudorur/RUverivur/<application code>/ (setting that sub-path
// on `paths`), reporting through its status callback. True, with the saved file's full
// path in *ruta when given, once the whole file is in place; false on any failure or a
// cancellation, with no file of that name left half-written.
bool Descargar(TActualizacion& a, std::string* ruta, TVistaPaths& paths = GetVistaPaths());

// Cuts the running download off and marks the update as cancelled.
void CancelarDescarga(TActualizacion& a);

}  // namespace vivi
