// The service on a data folder and a hotel file in folders named with letters beyond
// ASCII, as Spanish hotels name them: it starts, and serves the hotel through its embedded
// engine and through this machine's Firebird server.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/db/error.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/test_db.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EsperarA;

struct Caso {
    const char* nombre;
    const char* acceso;  // [DB Access] AccesoLocal
    bool servidor;       // the hotel is served by the machine's server
};

TEST(NombresNoAscii, TheServiceStartsAndServesTheHotelFromFoldersWithAccentedNames) {
    const std::vector<Caso> casos = {
        {"embedded", "Embebido", false},
        {"through the machine's server", "Automatico", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        std::optional<test::CarpetaServidorFirebird> delServidor;
        fs::path carpetaHotel;
        test::CarpetaServicio carpeta("Compañía Año");
        if (caso.servidor) {
            if (!test::ServidorFirebirdEscuchando() || ::geteuid() != 0 ||
                !::getpwnam("firebird")) {
                std::cout << "[ SKIPPED  ] " << caso.nombre << ": needs the server, as root\n";
                continue;
            }
            delServidor.emplace();
            carpetaHotel = delServidor->ruta() / "Año Peñíscola";
        } else {
            carpetaHotel = carpeta.AppData() / "Año Peñíscola";
        }
        fs::create_directories(carpetaHotel);
        fs::permissions(carpetaHotel, fs::perms::all);
        const fs::path hotel = carpetaHotel / "hotel.fdb";
        fs::copy_file(carpeta.BDHotel(), hotel);
        fs::permissions(hotel, fs::perms::all);
        carpeta.ConCertificado();
        carpeta.EscribirIni("DB Access", "BD", hotel.string());
        carpeta.EscribirIni("DB Access", "AccesoLocal", caso.acceso);

        std::optional<test::Proceso> proceso;
        const int puerto = test::ArrancarEnPuertoLibre(proceso, carpeta);
        const auto regimenes = [&] {
            return test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                           "/cloud/service/TVivizodOvo/GetRegimenesJSON/",
                                    .user = "web",
                                    .timeout_ms = 20000});
        };
        test::HttpsResponse r;
        EXPECT_TRUE(EsperarA([&] { return (r = regimenes()).status == 200; }, 60s))
            << r.status << " " << r.body << r.error << "\n"
            << carpeta.TextoLog();
        EXPECT_NE(r.body.find("AD"), std::string::npos) << r.body;
        // The service's own system database, under the data folder, opened too.
        EXPECT_TRUE(fs::exists(carpeta.Datos() / "data" / "VSWS.SISTEMA.FDB"));
        if (caso.servidor) {
            try {
                EXPECT_GT(test::ConexionesDeProceso("localhost:" + hotel.string(), proceso->pid()),
                          0)
                    << carpeta.TextoLog();
            } catch (const db::DbError& e) {
                ADD_FAILURE() << e.what();
            }
        }
        proceso.reset();
    }
}

}  // namespace
}  // namespace vivi
