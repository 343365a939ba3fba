// Fixed catalogues, room types and rooms, customers.
#include <algorithm>
#include <cstdio>

#include "datos/generador.h"
#include "datos/tabla.h"

namespace vivi::bench {
namespace {

// One fixed room type. peso is its relative share of the rooms in GenerarHabitaciones, and precio
// goes into the hotel's type list.
struct TipoFijo {
    const char* codigo;
    const char* descripcion;
    int peso;  // share of the rooms
    double precio;
};

// Twelve fixed types whose weights add up to 100, so with 100 rooms each type gets exactly its
// weight in rooms.
const TipoFijo kTipos[] = {
    {"DOB", "Habitación doble", 30, 80},        {"DSU", "Doble superior", 12, 100},
    {"IND", "Habitación individual", 10, 60},   {"DVM", "Doble vista mar", 10, 115},
    {"TRI", "Habitación triple", 8, 110},       {"FAM", "Familiar", 6, 130},
    {"CUA", "Habitación cuádruple", 5, 140},    {"APT", "Apartamento", 5, 150},
    {"JSU", "Junior suite", 4, 170},            {"ATI", "Ático con terraza", 4, 190},
    {"SUI", "Suite nupcial", 3, 220},           {"ADP", "Doble adaptada", 3, 80},
};

// The names mix accented Spanish ones with foreign ones, so the text columns carry 8-bit
// characters.
const std::vector<std::string> kNombres = {
    "José",   "María", "Antonio", "Carmen",  "Manuel", "Lucía", "Francisco", "Ana",
    "David",  "Laura", "Javier",  "Marta",   "Pablo",  "Elena", "Ángel",     "Begoña",
    "Jean",   "Anna",  "Thomas",  "Sophie",  "João",   "Inês",  "Íñigo",     "Nuria"};
const std::vector<std::string> kApellidos = {
    "García", "Fernández", "González", "Rodríguez", "López",  "Martínez", "Sánchez",
    "Pérez",  "Gómez",     "Martín",   "Jiménez",   "Ruiz",   "Hernández", "Díaz",
    "Moreno", "Muñoz",     "Álvarez",  "Romero",    "Núñez",  "Ibáñez",   "Peña",
    "Müller", "Dupont",    "Silva"};
const std::vector<std::string> kPoblaciones = {"Málaga", "Granada", "León",     "Ávila",
                                               "Madrid", "Barcelona", "Lyon", "Lisboa"};

// Inserts one CONFIG row made of a section, an option name and a value.
void Config(Tabla& t, const char* seccion, const char* nombre, const char* valor) {
    t.Texto("SECTION", seccion).Texto("OPTIONNAME", nombre).Texto("OPTIONVALUE", valor).Insertar();
}

}  // namespace

// Fills the fixed catalogues and records in h the board-type codes and room types that later steps
// use. Its only random draws are the four agency discounts, and the rooms and customers generated
// afterwards depend on those draws happening here, in this order.
void GenerarCatalogos(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h) {
    Tabla(tx, "APP_VERSION", {"V_MAYOR", "V_MENOR", "V_RELEASE", "V_COMPILACION"})
        .Entero("V_MAYOR", 1).Entero("V_MENOR", 0).Entero("V_RELEASE", 0)
        .Entero("V_COMPILACION", 0).Insertar();

    Tabla config(tx, "CONFIG", {"SECTION", "OPTIONNAME", "OPTIONVALUE"});
    Config(config, "ChannelManager", "ChannelManager", "0");
    // Read by the benchmark's overbooking check, which treats only a value starting with T, t, Y
    // or y as on; "FALSE" keeps it off.
    Config(config, "Operacion", "PermitirOverbooking", "FALSE");
    Config(config, "Operacion", "TarifaEstandar", "1");
    Config(config, "Operacion", "RegimenDefecto", "AD");
    Config(config, "Factura", "CodigoInicialS1", "1");

    Tabla iva(tx, "IVA", {"IVA_", "IVA"});
    iva.Entero("IVA_", 1).Real("IVA", 10).Insertar();
    iva.Entero("IVA_", 2).Real("IVA", 21).Insertar();
    iva.Entero("IVA_", 3).Real("IVA", 0).Insertar();
    Tabla(tx, "DATOSEMPRESA", {"IVA_"}).Entero("IVA_", 1).Insertar();

    Tabla pais(tx, "PAIS", {"PAIS_", "PAIS"});
    const char* paises[] = {"España", "Francia", "Portugal", "Alemania", "Reino Unido", "Italia"};
    for (int i = 0; i < 6; ++i) pais.Entero("PAIS_", i + 1).Texto("PAIS", paises[i]).Insertar();
    Tabla autonomia(tx, "AUTONOMIA", {"AUTONOMIA_", "AUTONOMIA", "PAIS_"});
    const char* autonomias[] = {"Andalucía", "Castilla y León", "Comunidad de Madrid", "Cataluña"};
    for (int i = 0; i < 4; ++i) {
        autonomia.Entero("AUTONOMIA_", i + 1).Texto("AUTONOMIA", autonomias[i])
            .Entero("PAIS_", 1).Insertar();
    }
    Tabla provincia(tx, "PROVINCIA", {"PROVINCIA_", "PROVINCIA", "PAIS_", "AUTONOMIA_"});
    const char* provincias[] = {"Málaga", "Granada", "León", "Ávila", "Madrid", "Barcelona"};
    const int aut_de_provincia[] = {1, 1, 2, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
        provincia.Entero("PROVINCIA_", i + 1).Texto("PROVINCIA", provincias[i])
            .Entero("PAIS_", 1).Entero("AUTONOMIA_", aut_de_provincia[i]).Insertar();
    }

    Tabla regimen(tx, "REGIMEN", {"REGIMEN_", "REGIMEN", "DESAYUNO", "COMIDA", "CENA"});
    struct R { const char *c, *n, *d, *co, *ce; };
    const R regimenes[] = {{"AD", "Alojamiento y desayuno", "S", "N", "N"},
                           {"MP", "Media pensión", "S", "N", "S"},
                           {"PC", "Pensión completa", "S", "S", "S"},
                           {"SA", "Solo alojamiento", "N", "N", "N"}};
    for (const R& r : regimenes) {
        regimen.Texto("REGIMEN_", r.c).Texto("REGIMEN", r.n).Texto("DESAYUNO", r.d)
            .Texto("COMIDA", r.co).Texto("CENA", r.ce).Insertar();
        h.regimenes.push_back(r.c);
    }

    Tabla fp(tx, "FORMAPAGO", {"FORMAPAGO_", "FORMAPAGO", "NUMEROVTOS", "TIPOIMPORTE", "DIA1", "CC"});
    fp.Entero("FORMAPAGO_", 1).Texto("FORMAPAGO", "Efectivo").Entero("NUMEROVTOS", 0)
        .Texto("TIPOIMPORTE", "I").Entero("DIA1", 0).Texto("CC", "5700000000").Insertar();
    fp.Entero("FORMAPAGO_", 2).Texto("FORMAPAGO", "Tarjeta de crédito").Entero("NUMEROVTOS", 0)
        .Texto("TIPOIMPORTE", "I").Entero("DIA1", 0).Texto("CC", "5720000001").Insertar();
    fp.Entero("FORMAPAGO_", 3).Texto("FORMAPAGO", "Transferencia a 30 días")
        .Entero("NUMEROVTOS", 1).Texto("TIPOIMPORTE", "I").Entero("DIA1", 30)
        .Texto("CC", "5720000002").Insertar();

    Tabla proc(tx, "PROCEDENCIA", {"PROCEDENCIA_", "DESCRIPCION"});
    const char* procedencias[] = {"Teléfono", "Página Web", "Agencia de viajes", "Channel manager"};
    for (int i = 0; i < 4; ++i) {
        proc.Entero("PROCEDENCIA_", i + 1).Texto("DESCRIPCION", procedencias[i]).Insertar();
    }

    Tabla agencia(tx, "AGENCIA", {"AGENCIA_", "NOMBRE", "TARIFA_", "DTO_ESTANCIA",
                                  "DTO_SUPLEMENTOS", "DTO_GASTOS"});
    const char* agencias[] = {"Viajes Álamo", "Sol Tours", "Rutas del Sur", "Eurohoteles"};
    for (int i = 0; i < 4; ++i) {
        // Discounts of 0, 5, 10 or 15, one draw per agency.
        agencia.Entero("AGENCIA_", i + 1).Texto("NOMBRE", agencias[i]).Entero("TARIFA_", 1)
            .Real("DTO_ESTANCIA", 5.0 * azar.Entre(0, 3)).Real("DTO_SUPLEMENTOS", 0)
            .Real("DTO_GASTOS", 0).Insertar();
    }

    // The administrator of the sample data (password "admin").
    Tabla(tx, "USR_VESTORA", {"LOGIN", "PASS", "NOMBRE"})
        .Texto("LOGIN", "admin").Texto("PASS", "%861M:6X`").Texto("NOMBRE", "Administrador")
        .Insertar();

    Tabla(tx, "CM_CHANNEL", {"USR_HOTEL", "PASS_HOTEL", "KEY_RIZURU", "URL", "ID_HOTEL",
                             "TIPO_RECEPCION"})
        .Texto("USR_HOTEL", "hotel_bench").Texto("PASS_HOTEL", "clave_bench")
        .Texto("KEY_RIZURU", "KEY-BENCH-0001").Texto("URL", "https://channel.example.com/token")
        .Entero("ID_HOTEL", 1234).Entero("TIPO_RECEPCION", 0).Insertar();

    // The first twelve types come from kTipos; any types beyond those get generated codes. For
    // example, the thirteenth is T13, described as "Tipo T13", priced at 90 + 5 × (12 % 10) = 100.
    // With fewer than twelve, only the first entries of kTipos are used.
    for (int i = 0; i < o.tipos; ++i) {
        constexpr int kFijos = sizeof(kTipos) / sizeof(kTipos[0]);
        if (i < kFijos) {
            h.tipos.push_back({kTipos[i].codigo, kTipos[i].descripcion, kTipos[i].precio});
        } else {
            char codigo[16];
            std::snprintf(codigo, sizeof codigo, "T%02d", i + 1);
            h.tipos.push_back({codigo, std::string("Tipo ") + codigo, 90.0 + 5 * (i % 10)});
        }
    }
}

// Splits o.habitaciones among the types by weight and inserts the types and the rooms. It records
// in h each room number with the index of its type, in the same order.
void GenerarHabitaciones(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h) {
    // Rooms per type by weight (largest remainder), every type with at least one room.
    std::vector<int> pesos;
    // The first twelve types take their kTipos weight, and each generated type weighs 5.
    for (size_t i = 0; i < h.tipos.size(); ++i) pesos.push_back(i < 12 ? kTipos[i].peso : 5);
    int total = 0;
    for (int p : pesos) total += p;
    std::vector<size_t> reparto;
    for (size_t i = 0; i < h.tipos.size(); ++i) {
        // Each share is rounded down, with a minimum of one. With 50 rooms and the twelve fixed
        // types the shares are 15, 6, 5, 5, 4, 3, 2, 2, 2, 2, 1, 1, which add up to 48.
        int n = std::max(1, o.habitaciones * pesos[i] / total);
        h.tipos[i].habitaciones = n;
        reparto.insert(reparto.end(), n, i);
    }
    // Any rooms still missing are handed out one at a time, going round the types from the first,
    // so in the 50-room case DOB gets 16 and DSU 7.
    for (size_t i = 0; reparto.size() < static_cast<size_t>(o.habitaciones); ++i) {
        ++h.tipos[i % h.tipos.size()].habitaciones;
        reparto.push_back(i % h.tipos.size());
    }
    // When the minimum of one room pushed the sum over the target, rooms are taken one at a time
    // from the type with the most rooms, the first such type on a tie.
    while (reparto.size() > static_cast<size_t>(o.habitaciones)) {
        size_t mayor = 0;
        for (size_t i = 0; i < h.tipos.size(); ++i) {
            if (h.tipos[i].habitaciones > h.tipos[mayor].habitaciones) mayor = i;
        }
        --h.tipos[mayor].habitaciones;
        reparto.erase(std::find(reparto.begin(), reparto.end(), mayor));
    }
    // Shuffled so the types are spread over the floors instead of lying in blocks; the same seed
    // gives the same layout.
    azar.Barajar(reparto);

    Tabla tipohab(tx, "TIPOHAB", {"TIPOHAB_", "DESCRIPCION", "TIPO_CAMA", "ADMITE_SUPLETORIO",
                                  "ADMITE_USOIND", "ADMITE_CUNA", "ADMITE_MASCOTA",
                                  "ADMITE_TERCERH", "ADMITE_CUARTOH", "ADMITE_NINO",
                                  "ADMITE_MAX_NINOS", "MAXIMO"});
    for (const TipoHab& t : h.tipos) {
        // Returns "S" with probability p and "N" otherwise. Every draw advances azar, so changing
        // the order or number of draws changes all the data built after it.
        auto sn = [&](double p) { return azar.Prob(p) ? "S" : "N"; };
        tipohab.Texto("TIPOHAB_", t.codigo).Texto("DESCRIPCION", t.descripcion)
            .Texto("TIPO_CAMA", azar.Prob(0.5) ? "Dos camas" : "Cama de matrimonio")
            .Texto("ADMITE_SUPLETORIO", sn(0.6)).Texto("ADMITE_USOIND", sn(0.7))
            .Texto("ADMITE_CUNA", sn(0.8)).Texto("ADMITE_MASCOTA", sn(0.2))
            .Texto("ADMITE_TERCERH", sn(0.4)).Texto("ADMITE_CUARTOH", sn(0.2))
            .Texto("ADMITE_NINO", sn(0.7)).Entero("ADMITE_MAX_NINOS", azar.Entre(0, 2))
            .Entero("MAXIMO", t.habitaciones).Insertar();
    }

    Tabla hab(tx, "HABITACION", {"HABITACION_", "TIPOHAB_", "PLANTA", "DISPONIBLE", "EXTENSION",
                                 "CAMAS", "ORIENTACION", "VISTAS", "TV", "MINUSVALIDOS",
                                 "INTERNET", "BATH", "AA", "MINIBAR", "FUMADORES", "CAMAEXTRA"});
    Tabla cm(tx, "CM_HABITACION", {"ID_HABITACION_", "TIPO_HAB_VESTORA"});
    const std::vector<std::string> orientaciones = {"Norte", "Sur", "Este", "Oeste"};
    const std::vector<std::string> vistas = {"Jardín", "Piscina", "Mar", "Montaña", "Calle"};
    constexpr int kPorPlanta = 30;
    // Thirty rooms per floor, numbered floor × 100 plus position: room 0 is 101, room 29 is 130
    // and room 30 is 201. The extension is "1" followed by the number, such as 1101.
    for (int i = 0; i < o.habitaciones; ++i) {
        int planta = i / kPorPlanta + 1;
        std::string numero = std::to_string(planta * 100 + i % kPorPlanta + 1);
        const TipoHab& t = h.tipos[reparto[i]];
        h.habitaciones.push_back(numero);
        h.tipo_de_habitacion.push_back(reparto[i]);
        hab.Texto("HABITACION_", numero).Texto("TIPOHAB_", t.codigo).Entero("PLANTA", planta)
            .Texto("DISPONIBLE", "S").Texto("EXTENSION", "1" + numero)
            .Entero("CAMAS", azar.Entre(1, 3)).Texto("ORIENTACION", azar.Uno(orientaciones))
            .Texto("VISTAS", azar.Uno(vistas)).Texto("TV", "S")
            .Texto("MINUSVALIDOS", t.codigo == "ADP" ? "S" : "N").Texto("INTERNET", "S")
            .Texto("BATH", azar.Prob(0.7) ? "S" : "N").Texto("AA", "S")
            .Texto("MINIBAR", azar.Prob(0.5) ? "S" : "N").Texto("FUMADORES", "N")
            .Texto("CAMAEXTRA", azar.Prob(0.5) ? "S" : "N").Insertar();
    }
    // One channel-manager row per type, with identifiers from 501 upwards in type order.
    for (size_t i = 0; i < h.tipos.size(); ++i) {
        cm.Entero("ID_HABITACION_", 501 + static_cast<int>(i))
            .Texto("TIPO_HAB_VESTORA", h.tipos[i].codigo).Insertar();
    }
}

// Inserts o.clientes customers numbered from 1 and records the count in h.
void GenerarClientes(db::Transaction& tx, const Opciones& o, Azar& azar, Hotel& h) {
    Tabla cli(tx, "CLIENTE", {"CLIENTE_", "DNI", "TIPODOCUMENTO", "NOMBRE", "APELLIDO1",
                              "APELLIDO2", "FECHANAC", "DIRECCION", "POBLACION", "CODPOSTAL",
                              "PROVINCIA_", "PAIS_", "TLFMOVIL", "EMAIL", "SEXO", "PASSWEB",
                              "DTO_ESTANCIA", "DTO_SUPLEMENTOS", "DTO_GASTOS"});
    for (int i = 1; i <= o.clientes; ++i) {
        char dni[16], movil[16], email[64], postal[8];
        // The document number is 10000000 plus (i × 7919 modulo 89999999), written as eight digits
        // and a Z: customer 1 gets 10007919Z.
        std::snprintf(dni, sizeof dni, "%08dZ", 10000000 + i * 7919 % 89999999);
        // The mobile is 6 followed by i in eight digits, such as 600000001; the email is also
        // built from i, so both are unique per customer.
        std::snprintf(movil, sizeof movil, "6%08d", i);
        std::snprintf(email, sizeof email, "cliente%d@example.com", i);
        // Postal codes run from 01000 to 52999, zero-padded to five digits.
        std::snprintf(postal, sizeof postal, "%05d", azar.Entre(1000, 52999));
        // About 70% of customers are Spanish and get an NIF, country 1 and a province; the others
        // get a passport and a country from 2 to 6, with no province.
        bool espanol = azar.Prob(0.7);
        cli.Entero("CLIENTE_", i).Texto("DNI", dni)
            .Texto("TIPODOCUMENTO", espanol ? "NIF - D" : "Pasaporte - P")
            .Texto("NOMBRE", azar.Uno(kNombres)).Texto("APELLIDO1", azar.Uno(kApellidos))
            .Texto("APELLIDO2", azar.Uno(kApellidos))
            .Fecha("FECHANAC", EncodeDate(azar.Entre(1940, 2004), azar.Entre(1, 12),
                                          azar.Entre(1, 28)))
            .Texto("DIRECCION", "Calle " + azar.Uno(kApellidos) + ", " +
                                    std::to_string(azar.Entre(1, 120)))
            .Texto("POBLACION", azar.Uno(kPoblaciones)).Texto("CODPOSTAL", postal)
            .Entero("PAIS_", espanol ? 1 : azar.Entre(2, 6)).Texto("TLFMOVIL", movil)
            .Texto("EMAIL", email).Texto("SEXO", azar.Prob(0.5) ? "H" : "M")
            .Real("DTO_ESTANCIA", 0).Real("DTO_SUPLEMENTOS", 0).Real("DTO_GASTOS", 0);
        if (espanol) cli.Entero("PROVINCIA_", azar.Entre(1, 6));
        // About 30% of customers get a web password built from their number.
        if (azar.Prob(0.3)) cli.Texto("PASSWEB", "clave" + std::to_string(i));
        cli.Insertar();
    }
    h.clientes = o.clientes;
}

}  // namespace vivi::bench
