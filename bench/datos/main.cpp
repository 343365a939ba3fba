// Builds a hotel database of a chosen size, the same one for the same seed and options.
//   vivi_bench_datos --out FILE [--schema schema/hotel.sql] [--seed N] [--rooms N]
//                    [--types N] [--years N] [--rates N] [--customers N] [--start yyyy-mm-dd]
//                    [--room-indexes]
// --room-indexes adds indexes on the room columns of the booking lines and blocks, which
// the test schema leaves out: without them a free-room count scans every line per room.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

#include "comun/motor.h"
#include "core/db/attachment.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "datos/generador.h"

namespace {

using namespace vivi;
using namespace vivi::bench;

// Without --start: 1 January of last year, so the three years hold last year's history,
// this year and the next, and a stay some weeks ahead finds a busy hotel.
TDateTime InicioPorDefecto() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return EncodeDate(local.tm_year + 1900 - 1, 1, 1);
}

constexpr const char* kIndicesHabitacion =
    "CREATE INDEX IDX_DETALLERESERVA_VESTORA_HAB ON DETALLERESERVA_VESTORA (HABITACION_);\n"
    "CREATE INDEX IDX_BLOQUEO_HABITACION_HAB ON BLOQUEO_HABITACION (HABITACION_);\n";

int Uso() {
    std::fprintf(stderr,
                 "usage: vivi_bench_datos --out FILE [--schema FILE] [--seed N] [--rooms N] "
                 "[--types N] [--years N] [--rates N] [--customers N] [--start yyyy-mm-dd] [--room-indexes]\n");
    return 2;
}

template <typename Paso>
void EnTransaccion(db::Attachment& a, const char* nombre, Paso paso) {
    auto t0 = std::chrono::steady_clock::now();
    db::Transaction tx(a);
    paso(tx);
    tx.Commit();
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    std::printf("%-14s %.2f s\n", nombre, s.count());
}

}  // namespace

int main(int argc, char** argv) {
    Opciones o;
    std::string salida, esquema = "schema/hotel.sql";
    bool indices = false;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--room-indexes") {
            indices = true;
            continue;
        }
        if (i + 1 >= argc) return Uso();
        std::string v = argv[++i];
        if (k == "--out") salida = v;
        else if (k == "--schema") esquema = v;
        else if (k == "--seed") o.semilla = std::stoull(v);
        else if (k == "--rooms") o.habitaciones = std::stoi(v);
        else if (k == "--types") o.tipos = std::stoi(v);
        else if (k == "--years") o.anos = std::stoi(v);
        else if (k == "--rates") o.tarifas = std::stoi(v);
        else if (k == "--customers") o.clientes = std::stoi(v);
        else if (k == "--start") {
            auto f = TryIsoToDateTime(v);
            if (!f) return Uso();
            o.inicio = *f;
        } else return Uso();
    }
    if (salida.empty() || o.habitaciones < 1 || o.tipos < 1 || o.anos < 1 || o.tarifas < 2 ||
        o.clientes < 1) {
        return Uso();
    }
    if (o.inicio == 0) o.inicio = InicioPorDefecto();
    int ano, mes, dia;
    DecodeDate(o.inicio, ano, mes, dia);
    o.inicio = EncodeDate(ano, 1, 1);

    try {
        PrepararMotor();
        std::filesystem::remove(salida);
        auto a = db::Attachment::Create(Conexion(salida));
        db::RunScriptFile(a, esquema);
        if (indices) db::RunScript(a, kIndicesHabitacion);
        Azar azar(o.semilla);
        Hotel h;
        EnTransaccion(a, "catalogues", [&](db::Transaction& tx) { GenerarCatalogos(tx, o, azar, h); });
        EnTransaccion(a, "rooms", [&](db::Transaction& tx) { GenerarHabitaciones(tx, o, azar, h); });
        EnTransaccion(a, "customers", [&](db::Transaction& tx) { GenerarClientes(tx, o, azar, h); });
        EnTransaccion(a, "rates", [&](db::Transaction& tx) { GenerarTarifas(tx, o, azar, h); });
        EnTransaccion(a, "reservations", [&](db::Transaction& tx) { GenerarReservas(tx, o, azar, h); });
        std::printf("%s: %d rooms in %d types, %d customers, %d rates, %d years from %s, seed %llu\n",
                    salida.c_str(), o.habitaciones, o.tipos, o.clientes, o.tarifas, o.anos,
                    DateToIso(o.inicio).c_str(), static_cast<unsigned long long>(o.semilla));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vivi_bench_datos: %s\n", e.what());
        return 1;
    }
    return 0;
}
