#include "catalog/tipos_habitacion.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "catalog/forms/registro_texto.h"
#include "catalog/forms/respuesta_json.h"
#include "core/db/query.h"
#include "core/ini/service_settings.h"

namespace vivi::catalog {
namespace {

// The JSON key of each value of a TipoHabitacionWeb, in the same order.
constexpr std::array<std::string_view, 11> kClaves = {
    "TIPOHAB_",          "DESCRIPCION",           "TIPO_CAMA",
    "ADMITE_SUPLETORIO", "ADMITE_USO_INDIVIDUAL", "ADMITE_CUNA",
    "ADMITE_MASCOTA",    "ADMITE_TERCER_HUESPED", "ADMITE_CUARTO_HUESPED",
    "ADMITE_NINO",       "ADMITE_MAXIMO_NINOS",
};

// The columns of the values after the code, in the same order; the last is a count.
constexpr std::array<std::string_view, 10> kColumnas = {
    "DESCRIPCION",    "TIPO_CAMA",      "ADMITE_SUPLETORIO", "ADMITE_USOIND", "ADMITE_CUNA",
    "ADMITE_MASCOTA", "ADMITE_TERCERH", "ADMITE_CUARTOH",    "ADMITE_NINO",   "ADMITE_MAX_NINOS",
};

constexpr std::string_view kSelectTipoHabitacion =
    "SELECT DESCRIPCION, TIPO_CAMA, ADMITE_SUPLETORIO, ADMITE_USOIND, ADMITE_CUNA, "
    "ADMITE_MASCOTA, ADMITE_TERCERH, \n"
    "ADMITE_CUARTOH, ADMITE_NINO, ADMITE_MAX_NINOS FROM TIPOHAB\n"
    "WHERE UPPER(TIPOHAB_)=UPPER(:TIPOHAB_)";

constexpr std::string_view kSelectTipoDeHabitacion =
    "SELECT H.HABITACION_, H.TIPOHAB_, T.DESCRIPCION, T.TIPO_CAMA, ADMITE_SUPLETORIO, "
    "ADMITE_USOIND, ADMITE_CUNA, ADMITE_MASCOTA, ADMITE_TERCERH, \n"
    "ADMITE_CUARTOH, ADMITE_NINO, ADMITE_MAX_NINOS FROM HABITACION H JOIN TIPOHAB T ON "
    "T.TIPOHAB_=H.TIPOHAB_\n"
    "WHERE UPPER(HABITACION_)=UPPER(:HABITACION_)";

// The current row's values with the code given.
TipoHabitacionWeb Valores(const db::Query& q, std::string codigo) {
    TipoHabitacionWeb tipo;
    tipo[0] = std::move(codigo);
    for (size_t i = 0; i + 1 < kColumnas.size(); ++i) {
        tipo[i + 1] = q.FieldByName(kColumnas[i]).AsString();
    }
    tipo.back() = FormatoEntero(q.FieldByName(kColumnas.back()).AsInt64());  // NULL gives 0
    return tipo;
}

bool IgualesSinMayusculas(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Every row of every listed type, in the order of the keys; the code stays as the key
// writes it, whatever case the database holds it in.
std::vector<TipoHabitacionWeb> PorTipos(Llamada& llamada) {
    std::vector<TipoHabitacionWeb> tipos;
    db::Query q(llamada.Tx());
    q.Add(kSelectTipoHabitacion);
    for (const std::string& clave : llamada.Ini().TiposHabitaciones()) {
        const std::string codigo = CodigoClave(clave);
        q.SetString("TIPOHAB_", codigo);
        for (q.Open(); !q.Eof(); q.Next()) tipos.push_back(Valores(q, codigo));
        q.Close();
    }
    return tipos;
}

// The type of each listed room, once per record: several rooms of one type give one
// line, at the place of the first.
std::vector<TipoHabitacionWeb> PorHabitaciones(Llamada& llamada) {
    std::vector<TipoHabitacionWeb> tipos;
    std::vector<std::string> registros;
    db::Query q(llamada.Tx());
    q.Add(kSelectTipoDeHabitacion);
    for (const std::string& clave : llamada.Ini().NumerosHabitaciones()) {
        q.SetString("HABITACION_", CodigoClave(clave));
        for (q.Open(); !q.Eof(); q.Next()) {
            TipoHabitacionWeb tipo = Valores(q, q.FieldByName("TIPOHAB_").AsString());
            std::string registro = RegistroTipoHabitacion(tipo);
            // Rows of one type differ at most in the case of their letters, and only in
            // ASCII codes, so a comparison that folds ASCII letters is enough.
            const bool repetido = std::any_of(
                registros.begin(), registros.end(),
                [&](const std::string& r) { return IgualesSinMayusculas(r, registro); });
            if (repetido) continue;
            registros.push_back(std::move(registro));
            tipos.push_back(std::move(tipo));
        }
        q.Close();
    }
    return tipos;
}

}  // namespace

std::vector<TipoHabitacionWeb> TiposHabitacionWeb(Llamada& llamada) {
    return llamada.Ini().AsignarHabitacion() ? PorHabitaciones(llamada) : PorTipos(llamada);
}

std::string RegistroTipoHabitacion(const TipoHabitacionWeb& tipo) {
    RegistroTexto registro{FormatoNumeros{}};
    for (const std::string& valor : tipo) registro.Texto(valor);
    return registro.Str();
}

http::StringList GetTiposHabitacion(http::CallContext& ctx) {
    http::StringList lista;
    for (const TipoHabitacionWeb& tipo : TiposHabitacionWeb(LlamadaDe(ctx))) {
        lista.lines.push_back(RegistroTipoHabitacion(tipo));
    }
    return lista;
}

// From the values themselves rather than the record: a description holding "--" would
// otherwise push the rest of the record into the following keys.
std::string GetTiposHabitacionJSON(http::CallContext& ctx) {
    RespuestaJSON respuesta("TIPOS_HABITACIONES");
    for (const TipoHabitacionWeb& tipo : TiposHabitacionWeb(LlamadaDe(ctx))) {
        ObjetoJSON objeto{FormatoNumeros{}};
        for (size_t i = 0; i < tipo.size(); ++i) objeto.Texto(kClaves[i], tipo[i]);
        respuesta.Agregar(std::move(objeto));
    }
    return respuesta.Str();
}

}  // namespace vivi::catalog
