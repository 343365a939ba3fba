// The real program on a settings file as Windows editors save it, and on one with
// settings it cannot take.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/ini/password_guardada.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"

namespace vivi {
namespace {

using test::CarpetaServicio;
using test::Cuenta;
using test::EsperarA;

std::string Leer(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "UTF-8 with BOM", [Server] first with the port and the client password, then a key and
// a section misspelt and a value with a comment after it.
TEST(FicheroAjustes, ABomFileKeepsItsPortAndPasswordAndWhatIsNotTakenIsLogged) {
    CarpetaServicio carpeta;
    carpeta.ConCertificado();
    const auto bd = carpeta.BDHotel();
    const auto ini = carpeta.Datos() / "VivizodOvo.ini";
    std::ofstream(ini, std::ios::binary)
        << "\xEF\xBB\xBF[Server]\r\nHttpPort=1\r\nPasswordClientes="
        << CodificarPassword("pase del motor")
        << "\r\nHttpPuerto=8443\r\nMaxSesiones=500 ; antes 1000\r\n"
           "[DB Access]\r\nBD="
        << bd.string()
        << "\r\nAccesoLocal=Embebido\r\n[DB Acces]\r\nPaginasCache=64\r\n"
           "[Reservas]\r\nNombreClienteGenerico=Cliente gen\xC3\xA9rico Web\r\n";

    std::optional<test::Proceso> proceso;
    const int puerto = test::ArrancarEnPuertoLibre(proceso, carpeta);
    ASSERT_TRUE(EsperarA([&] { return Cuenta(carpeta.TextoLog(), "Iniciando servicio") > 0; }));
    auto llamar = [&](const std::string& metodo, const std::string& user,
                      const std::string& password) {
        test::HttpsRequest r;
        r.url = "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/" +
                metodo + "/";
        r.user = user;
        r.password = password;
        r.timeout_ms = 10000;
        return test::HttpsCall(r).status;
    };
    ASSERT_TRUE(EsperarA([&] { return llamar("GetListaBD", "VSMB", "") != 0; }));
    EXPECT_EQ(llamar("GetRegimenesJSON", "web", ""), 401);
    EXPECT_EQ(llamar("GetRegimenesJSON", "web", "otra"), 401);
    EXPECT_EQ(llamar("GetDatosCliente/1", "VSMB", ""), 401);
    EXPECT_EQ(llamar("GetRegimenesJSON", "web", "pase del motor"), 200);

    // One line each (the log is Windows-1252).
    const std::string log = carpeta.TextoLog();
    for (const char* linea : {
             "VivizodOvo.ini [Server] HttpPuerto (l\xEDnea 4): clave desconocida; no se usa",
             "VivizodOvo.ini [Server] MaxSesiones (l\xEDnea 5): el valor \"500 ; antes 1000\" no "
             "es un n\xFAmero desde 1; se usa 1000 (un comentario va en su propia l\xEDnea",
             "VivizodOvo.ini [DB Acces] (l\xEDnea 9): secci\xF3n desconocida; sus claves no se usan",
         })
        EXPECT_EQ(Cuenta(log, linea), 1u) << linea << "\n" << log;
    EXPECT_EQ(Cuenta(log, "NombreClienteGenerico"), 0u) << log;

    // The start's own keys went into the one [Server] section, and the mark stayed.
    const std::string texto = Leer(ini);
    EXPECT_TRUE(texto.starts_with("\xEF\xBB\xBF[Server]\r\n")) << texto;
    EXPECT_EQ(Cuenta(texto, "[Server]"), 1u) << texto;
    EXPECT_EQ(Cuenta(texto, "URL DS="), 1u) << texto;
    EXPECT_EQ(Cuenta(texto, "StartTime="), 1u) << texto;
    EXPECT_EQ(Cuenta(texto, "Cliente gen\xC3\xA9rico Web"), 1u) << texto;
}

}  // namespace
}  // namespace vivi
