/*
 * Turns the service's comma-text records, already split into "key=value" items, into program and
 * update fields. ValorDe finds a value by a case-insensitive key. The strict converters StrToInt
 * and StrToDateTime then turn that value into numbers and dates, throwing EConvertError with the
 * offending text. CargarPrograma and CargarActualizacion read each field in turn through these.
 */
#include "updater/programa.h"

#include <charconv>
#include <limits>

#include "core/config/comma_text.h"

namespace vivi {
namespace {

bool IgualSinCaso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded, so other bytes must match exactly.
        auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

std::int32_t StrToInt(const std::string& texto) {
    std::int32_t v = 0;
    const char* inicio = texto.data();
    const char* fin = texto.data() + texto.size();
    // One sign at most: from_chars takes the '-' of "+-5" after the '+' is skipped.
    const bool mas = inicio != fin && *inicio == '+';
    if (mas) ++inicio;
    auto [p, ec] = std::from_chars(inicio, fin, v);
    // The whole text must be consumed, so "12a" and trailing blanks fail; ec also rejects values
    // outside int32, such as "3000000000".
    if (texto.empty() || (mas && inicio != fin && *inicio == '-') || ec != std::errc() ||
        p != fin) {
        throw EConvertError("'" + texto + "' is not a valid integer value");
    }
    return v;
}

bool LeerHora(std::string_view t, TDateTime& out) {
    int partes[3] = {0, 0, 0};
    int n = 0;
    size_t i = 0;
    // The loop runs one step past the last colon. For "10:30" it reads "10", then "30", and ends
    // with i at 6. For "10:" it reaches i == size and rejects the empty final part.
    while (i <= t.size()) {
        // A fourth part, as in "1:2:3:4", is refused before it is parsed.
        if (n == 3) return false;
        size_t fin = t.find(':', i);
        if (fin == std::string_view::npos) fin = t.size();
        auto trozo = t.substr(i, fin - i);
        auto [p, ec] = std::from_chars(trozo.data(), trozo.data() + trozo.size(), partes[n]);
        // Digits only: a negative part would move the time to the day before.
        if (trozo.empty() || trozo[0] == '-' || ec != std::errc() ||
            p != trozo.data() + trozo.size()) {
            return false;
        }
        ++n;
        i = fin + 1;
    }
    // Seconds stay 0 when only "hh:nn" is given; hour 24 or minute 60 is refused.
    if (n < 2 || partes[0] > 23 || partes[1] > 59 || partes[2] > 59) return false;
    out = EncodeTime(partes[0], partes[1], partes[2]);
    return true;
}

}  // namespace

std::string ValorDe(const std::vector<std::string>& items, std::string_view clave) {
    for (const auto& item : items) {
        // Items without '=' are skipped, so a bare word never matches a key.
        if (item.find('=') != std::string::npos && IgualSinCaso(NameOf(item), clave)) {
            return ValueOf(item);
        }
    }
    return "";
}

TDateTime StrToDateTime(std::string_view texto) {
    const auto blanco = texto.find(' ');
    const auto fecha = TryStrToDate(texto.substr(0, blanco));
    TDateTime hora = 0;
    // Without a blank the text is a date alone, at midnight; with one, everything after the first
    // blank must be a valid time.
    if (!fecha || (blanco != std::string_view::npos && !LeerHora(texto.substr(blanco + 1), hora))) {
        throw EConvertError("'" + std::string(texto) + "' is not a valid date and time");
    }
    // Before 30/12/1899 the days count down while the time of day still counts up.
    return *fecha < 0 ? *fecha - hora : *fecha + hora;
}

void TPrograma::CargarPrograma(const std::vector<std::string>& items) {
    codigo = static_cast<std::int16_t>(StrToInt(ValorDe(items, "codigo")));
    nombre = ValorDe(items, "nombre");
    descripcion = ValorDe(items, "descripcion");
}

void CargarActualizacion(TActualizacion& a, const std::vector<std::string>& items) {
    a.Fecha = StrToDateTime(ValorDe(items, "fecha"));
    a.URLActualizacion = ValorDe(items, "urlActualizacion");
    a.URLInstruccionesActualizacion = ValorDe(items, "urlInstruccionesActualizacion");
    a.URLInstalador = ValorDe(items, "urlInstalacion");
    a.URLInstruccionesInstalacion = ValorDe(items, "urlInstruccionesInstalacion");
    a.Major = StrToInt(ValorDe(items, "major"));
    a.Minor = StrToInt(ValorDe(items, "minor"));
    a.Release = StrToInt(ValorDe(items, "release"));
    a.Build = StrToInt(ValorDe(items, "build"));
}

}  // namespace vivi
