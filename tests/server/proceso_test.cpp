// The helper that starts the program for the other tests here: a port found free and then
// taken by another process before the program binds it must not fail the test.
#include "proceso.h"

#include <gtest/gtest.h>

#include "support/https_client.h"
#include "support/puerto_libre.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

std::size_t Cuenta(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
    return n;
}

TEST(ArrancarEnPuertoLibre, APortTakenBeforeTheProgramBindsItIsGivenUpForAnother) {
    for (const bool escuchando : {false, true}) {
        SCOPED_TRACE(escuchando ? "taken by a listener" : "taken by a bound socket");
        test::CarpetaServicio carpeta;
        carpeta.ConCertificado();
        const test::PuertoTomado tomado(escuchando);
        std::vector<int> elegidos;
        std::optional<test::Proceso> proceso;
        const int puerto = test::ArrancarEnPuertoLibre(proceso, carpeta, {}, 60s, [&] {
            elegidos.push_back(elegidos.empty() ? tomado.puerto() : test::PuertoLibre());
            return elegidos.back();
        });
        // More tries than two only where other processes on the machine took ports too.
        ASSERT_GE(elegidos.size(), 2u);
        EXPECT_EQ(elegidos[0], tomado.puerto());
        EXPECT_EQ(puerto, elegidos.back());
        EXPECT_EQ(test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto) +
                                          "/cloud/service/TVivizodOvo/Nada/",
                                   .timeout_ms = 5000})
                      .status,
                  404);
        // Every try given up was stopped once it had come as far as the bind, not before.
        EXPECT_EQ(Cuenta(carpeta.TextoLog(), "Error iniciando servicio: bind: "),
                  elegidos.size() - 1);
    }
}

}  // namespace
}  // namespace vivi
