/*
 * Maps two record classes onto table TEMPORADA and reads the season calendar TEMP. Single-row
 * loads go through CargarPrimeraFila, which calls the class's own LeerRegistro. TTipoTemporada
 * sends its three writes through Ejecutar, which logs a failure and returns an empty optional, so
 * the public methods answer 0. New codes come from PrimerCodigoLibreDe over the ascending key
 * list, capped at the range of the 16-bit key.
 */
#include "core/records/temporadas.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/query.h"

namespace vivi {
namespace {

constexpr std::string_view kSelectTemporada =
    "SELECT * FROM TEMPORADA WHERE temporada_ = :temporada_";
constexpr std::string_view kInsertTemporada =
    "INSERT INTO TEMPORADA (temporada_, temporada, color) VALUES (:temporada_, :temporada, "
    ":color)";
constexpr std::string_view kUpdateTemporada =
    "UPDATE TEMPORADA SET temporada=:temporada, color=:color WHERE temporada_=:temporada_";
constexpr std::string_view kDeleteTemporada =
    "DELETE FROM TEMPORADA WHERE temporada_ = :temporada_";
constexpr std::string_view kExisteTemporada =
    "SELECT temporada_ FROM TEMPORADA WHERE temporada_ = :temporada_";
constexpr std::string_view kCodigosTemporada =
    "SELECT temporada_ FROM TEMPORADA ORDER BY temporada_ ASC";

// Indexed by month minus 1. Each name is also the TEMP column that holds that month's season
// codes, as the SELECT in TemporadaDelDia reads it.
constexpr std::array<const char*, 12> kMeses = {"Enero",      "Febrero", "Marzo",     "Abril",
                                                "Mayo",       "Junio",   "Julio",     "Agosto",
                                                "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// The key member is 16-bit signed: no higher code can be held.
constexpr int kTopeCodigo = INT16_MAX;

}  // namespace

int CargarPrimeraFila(TObjetoVestora& record, db::Query& query) {
    int filas = 0;
    if (!query.Eof()) {
        record.LeerRegistro(query);
        // Only the first row is loaded; the rest are walked just to count them. So a missing key
        // gives 0, and a duplicated key gives more than 1.
        for (filas = 1; query.Next();) ++filas;
    }
    query.Close();
    return filas;
}

// --- TTemporadaVestora ---

int TTemporadaVestora::Cargar() {
    db::Query& q = Preparar(kSelectTemporada);
    q.SetInteger("temporada_", static_cast<std::int16_t>(temporada_));
    q.Open();
    return CargarPrimeraFila(*this, q);
}

int TTemporadaVestora::LeerRegistro(db::Query& dataset) {
    try {
        temporada_ = dataset.get<int>("temporada_");
        temporada = dataset.get<std::string>("temporada");
        Cargado = true;
        Nuevo = false;
        return 1;
    } catch (const std::exception& e) {
        // Members assigned before the failing read keep their new values, and Cargado and Nuevo
        // stay as they were.
        InformarExcepcion(e);
        return 0;
    }
}

void TTemporadaVestora::Limpiar() {
    Cargado = false;
    temporada_ = 0;
    temporada.clear();
    Nuevo = true;
}

int TTemporadaVestora::TemporadaDelDia(TDateTime fecha) {
    int ano = 0, mes = 0, dia = 0;
    DecodeDate(fecha, ano, mes, dia);
    // The month picks the column; the column names come from this list, never from input.
    const std::string sql =
        std::string("SELECT ") + kMeses.at(mes - 1) + " FROM temp WHERE ano=:ano and Dia = :dia";
    db::Query& q = Preparar(sql);
    q.SetInteger("dia", dia).SetInteger("ano", ano);
    q.Open();
    // For example, a March date reads column Marzo from the row for that year and day.
    const int codigo = q.Eof() ? 0 : q.get<int>(kMeses.at(mes - 1));
    q.Close();
    return codigo;
}

// --- TTipoTemporada ---

int TTipoTemporada::Cargar() {
    db::Query& q = Preparar(kSelectTemporada);
    q.SetInteger("temporada_", temporada_);
    q.Open();
    return CargarPrimeraFila(*this, q);
}

std::optional<int> TTipoTemporada::Ejecutar(std::string_view sql) {
    try {
        db::Query& q = Preparar(sql);
        q.SetInteger("temporada_", temporada_);
        // DELETE names only :temporada_. The other two parameters are bound only for INSERT and
        // UPDATE, chosen by comparing the text with kDeleteTemporada.
        if (sql != kDeleteTemporada) q.SetString("temporada", temporada).SetInteger("color", color);
        // The row count from Execute is what Insertar and Modificar return. A failure becomes
        // nullopt, which they turn into 0.
        const auto filas = static_cast<int>(q.Execute());
        q.Close();
        return filas;
    } catch (const std::exception& e) {
        InformarExcepcion(e);
        return std::nullopt;
    }
}

int TTipoTemporada::Insertar() { return Ejecutar(kInsertTemporada).value_or(0); }

int TTipoTemporada::Modificar() { return Ejecutar(kUpdateTemporada).value_or(0); }

int TTipoTemporada::Eliminar() {
    const std::optional<int> filas = Ejecutar(kDeleteTemporada);
    // A failed deletion keeps the members (the error was logged).
    if (!filas) return 0;
    // Runs only after a successful delete. It sets the key to 0 and the colour to kColorDefecto,
    // and marks the object Nuevo.
    Limpiar();
    return *filas;
}

bool TTipoTemporada::Existe() {
    db::Query& q = Preparar(kExisteTemporada);
    q.SetInteger("temporada_", temporada_);
    q.Open();
    const bool existe = !q.Eof();
    q.Close();
    return existe;
}

int TTipoTemporada::LeerRegistro(db::Query& dataset) {
    temporada_ = static_cast<std::int16_t>(dataset.get<int>("temporada_"));
    temporada = dataset.get<std::string>("temporada");
    color = dataset.get<int>("color");
    Cargado = true;
    Nuevo = false;
    return 1;
}

int TTipoTemporada::PrimerCodigoLibre() {
    db::Query& q = Preparar(kCodigosTemporada);
    q.Open();
    // The scan is capped at kTopeCodigo (32767), so the cast never truncates. For example, keys 1,
    // 2, 3 give 4, and keys 2, 3 give 1.
    temporada_ = static_cast<std::int16_t>(PrimerCodigoLibreDe(q, "temporada_", kTopeCodigo));
    Nuevo = true;
    return temporada_;
}

void TTipoTemporada::Limpiar() {
    Cargado = false;
    temporada_ = 0;
    temporada.clear();
    color = kColorDefecto;
    Nuevo = true;
}

}  // namespace vivi
