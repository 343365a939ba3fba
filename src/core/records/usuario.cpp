/*
 * Maps TUsuario onto table USR_VESTORA and builds the INSERT and UPDATE text from kPermisos, so
 * column names, parameter names and members line up. Copying, binding, reading and resetting the
 * permission members each loop over that table through member pointers. ValidarUsuario reads the
 * row by login, decodes the stored password, and loads the row only when the password matches.
 */
#include "core/records/usuario.h"

#include <cstdint>
#include <string>

#include "core/db/query.h"
#include "core/records/temporadas.h"
#include "core/records/uue.h"
#include "core/text/charset.h"

namespace vivi {
namespace {

constexpr std::string_view kSelectUsuario = "SELECT * FROM USR_VESTORA WHERE login = :login";
constexpr std::string_view kDeleteUsuario = "DELETE FROM USR_VESTORA WHERE login = :login";
constexpr std::string_view kExisteUsuario = "SELECT login FROM USR_VESTORA WHERE login = :login";

// Leading and trailing blanks and control characters go.
std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

// Joins the permission columns with ", ", each behind prefijo. For example, ":" gives
// ":PCONFIGURACION, :PDATOSHOTEL, ..." for the VALUES part, while "" gives the bare column names.
std::string ListaColumnas(const char* prefijo) {
    std::string lista;
    for (const auto& p : TUsuario::kPermisos) {
        if (!lista.empty()) lista += ", ";
        lista += std::string(prefijo) + p.columna;
    }
    return lista;
}

std::string InsertUsuarioColumnas() {
    return "INSERT INTO USR_VESTORA (login, pass, nombre, " + ListaColumnas("") + ") ";
}

std::string InsertUsuarioValores() {
    return "VALUES (:login, :pass, :nombre, " + ListaColumnas(":") + ")";
}

// Each permission column becomes col=:col, so its parameter name equals the column name that
// AsignarParametros binds. Login appears only in the WHERE clause, as the key.
std::string UpdateUsuario() {
    std::string sets;
    for (const auto& p : TUsuario::kPermisos) {
        if (!sets.empty()) sets += ", ";
        sets += std::string(p.columna) + "=:" + p.columna;
    }
    return "UPDATE USR_VESTORA SET pass=:pass, nombre=:nombre, " + sets + " WHERE login=:login";
}

}  // namespace

// A member listed here is included in every generated statement and every loop. A permission
// member that is not listed is never stored, read, copied or reset.
const std::array<TUsuario::ColumnaPermiso, 33> TUsuario::kPermisos = {{
    {"PCONFIGURACION", &TUsuario::PCONFIGURACION},
    {"PDATOSHOTEL", &TUsuario::PDATOSHOTEL},
    {"PIVAS", &TUsuario::PIVAS},
    {"PRESERVAS", &TUsuario::PRESERVAS},
    {"PHABITACIONES", &TUsuario::PHABITACIONES},
    {"PTEMPORADAS", &TUsuario::PTEMPORADAS},
    {"PCLIENTES", &TUsuario::PCLIENTES},
    {"PAGENCIAS", &TUsuario::PAGENCIAS},
    {"PFACTURAS", &TUsuario::PFACTURAS},
    {"PGASTOS", &TUsuario::PGASTOS},
    {"PGASTOSHAB", &TUsuario::PGASTOSHAB},
    {"PTARIFAS", &TUsuario::PTARIFAS},
    {"PREGIMENES", &TUsuario::PREGIMENES},
    {"PFPAGO", &TUsuario::PFPAGO},
    {"PLUGARES", &TUsuario::PLUGARES},
    {"PNOTAS", &TUsuario::PNOTAS},
    {"PUSUARIOS", &TUsuario::PUSUARIOS},
    {"PESTADISTICAS", &TUsuario::PESTADISTICAS},
    {"PPROCEDENCIA", &TUsuario::PPROCEDENCIA},
    {"PPERIODOS", &TUsuario::PPERIODOS},
    {"PEDADES", &TUsuario::PEDADES},
    {"POFERTAS", &TUsuario::POFERTAS},
    {"PBANCOS", &TUsuario::PBANCOS},
    {"PCONCEPTOSCARTERA", &TUsuario::PCONCEPTOSCARTERA},
    {"pvencimientos", &TUsuario::pvencimientos},
    {"premesas", &TUsuario::premesas},
    {"plistfact", &TUsuario::plistfact},
    {"pdiccionario", &TUsuario::pdiccionario},
    {"pcentrosadmin", &TUsuario::pcentrosadmin},
    {"pfactemail", &TUsuario::pfactemail},
    {"PENVIORESERVAS", &TUsuario::PENVIORESERVAS},
    {"PCHANNELMANAGER", &TUsuario::PCHANNELMANAGER},
    {"PTIPOVENTASII", &TUsuario::PTIPOVENTASII},
}};

TUsuario& TUsuario::operator=(const TUsuario& otro) {
    if (this == &otro) return *this;
    NOMBRE = otro.NOMBRE;
    LOGIN = otro.LOGIN;
    PASS = otro.PASS;
    // Because the loop goes through member pointers, a permission added to kPermisos is copied
    // with no change here.
    for (const auto& p : kPermisos) this->*p.miembro = otro.*p.miembro;
    return *this;
}

int TUsuario::Cargar() {
    db::Query& q = Preparar(kSelectUsuario);
    q.SetString("login", LOGIN);
    q.Open();
    return CargarPrimeraFila(*this, q);
}

void TUsuario::AsignarParametros(db::Query& q) const {
    q.SetString("login", LOGIN).SetString("pass", PASS).SetString("nombre", NOMBRE);
    // Each value is narrowed to 16 bits before binding, so values 0 to 15 pass unchanged.
    for (const auto& p : kPermisos)
        q.SetInteger(p.columna, static_cast<std::int16_t>(this->*p.miembro));
}

int TUsuario::Insertar() {
    db::Query& q = Preparar(InsertUsuarioColumnas());
    // Preparar loads the column part and Add appends the VALUES part, so the query holds the whole
    // INSERT before any parameter is bound.
    q.Add(InsertUsuarioValores());
    AsignarParametros(q);
    const auto filas = static_cast<int>(q.Execute());
    q.Close();
    return filas;
}

int TUsuario::Modificar() {
    db::Query& q = Preparar(UpdateUsuario());
    AsignarParametros(q);
    const auto filas = static_cast<int>(q.Execute());
    q.Close();
    return filas;
}

int TUsuario::Eliminar() {
    db::Query& q = Preparar(kDeleteUsuario);
    q.SetString("login", LOGIN);
    const auto filas = static_cast<int>(q.Execute());
    q.Close();
    // Limpiar runs even when no row matched, so the object always ends as a new blank user.
    Limpiar();
    return filas;
}

bool TUsuario::Existe() {
    db::Query& q = Preparar(kExisteUsuario);
    q.SetString("login", LOGIN);
    q.Open();
    const bool existe = !q.Eof();
    q.Close();
    return existe;
}

int TUsuario::LeerRegistro(db::Query& dataset) {
    NOMBRE = dataset.get<std::string>("NOMBRE");
    LOGIN = dataset.get<std::string>("LOGIN");
    PASS = dataset.get<std::string>("PASS");
    for (const auto& p : kPermisos) this->*p.miembro = dataset.get<int>(p.columna);
    Cargado = true;
    Nuevo = false;
    return 1;
}

void TUsuario::Limpiar() {
    // 15 is 8 + 4 + 2 + 1, that is PermisoConsultar, PermisoAnadir, PermisoModificar and
    // PermisoEliminar together. So a cleared user has every right in every area, the same as the
    // member defaults.
    for (const auto& p : kPermisos) this->*p.miembro = 15;
    Cargado = false;
    NOMBRE.clear();
    LOGIN.clear();
    PASS.clear();
    Nuevo = true;
}

int TUsuario::ValidarUsuario() {
    db::Query& q = Preparar(kSelectUsuario);
    q.SetString("login", LOGIN);
    // The typed password is copied before the query runs, because on a match LeerRegistro
    // overwrites PASS with the column as stored.
    const std::string dada = PASS;
    q.Open();
    int resultado = 0;
    if (!q.Eof()) {
        // The product stores the password as one uuencoded line of Windows-1252 bytes.
        const std::string guardada =
            charset::ToUtf8(DecodeUueLine(charset::FromUtf8(q.get<std::string>("pass"))));
        // Trim drops blanks and control characters at both ends. For example, a stored "abc "
        // matches a typed "abc".
        if (Trim(guardada) == Trim(dada)) {
            resultado = 1;
            LeerRegistro(q);
        }
    }
    q.Close();
    return resultado;
}

}  // namespace vivi
