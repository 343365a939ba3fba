// The file limit the service runs under: the installed unit's figure, the raise at
// start-up and the connection cap derived from it.
#include "core/app/limite_ficheros.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "core/app/unidad_systemd.h"
#include "core/service/duzaruv_iva_vuvovu.h"

namespace vivi {
namespace {

TEST(TextoUnidad, SetsAFileLimitThatHoldsEveryDefaultSessionAndConnection) {
    const std::string unidad = TextoUnidad("/usr/bin/vivizodovo", "");
    const std::string clave = "\nLimitNOFILE=";
    const auto at = unidad.find(clave);
    ASSERT_NE(at, std::string::npos) << unidad;
    EXPECT_GT(at, unidad.find("[Service]"));
    EXPECT_LT(at, unidad.find("[Install]"));
    const std::size_t limite = std::stoul(unidad.substr(at + clave.size()));

    const std::size_t sesiones = kMaxSesionesDefecto;
    const std::size_t conexiones = MaxConexionesDefecto(limite, sesiones);
    EXPECT_GE(conexiones, 10 * sesiones);
    EXPECT_LE(conexiones + sesiones + kFicherosPropios, limite);
}

struct CasoConexiones {
    std::size_t limite;
    std::size_t sesiones;
    std::size_t conexiones;
};

TEST(MaxConexionesDefecto, LeavesRoomForSessionsAndTheServiceButNeverLessThanAQuarter) {
    for (const CasoConexiones& c : std::initializer_list<CasoConexiones>{
             {65536, 1000, 65536 - 1000 - kFicherosPropios},
             {256, 20, 256 - 20 - kFicherosPropios},
             {1024, 1000, 256},  // a shell's limit under the default session cap
             {3, 1000, 1},
             {0, 1000, 0},  // unknown limit: no cap
         }) {
        EXPECT_EQ(MaxConexionesDefecto(c.limite, c.sesiones), c.conexiones)
            << c.limite << " files, " << c.sesiones << " sessions";
    }
}

TEST(ElevarLimiteFicheros, RaisesTheSoftLimitToTheHardOne) {
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
    if (antes.rlim_max != RLIM_INFINITY && antes.rlim_max <= 256)
        GTEST_SKIP() << "hard limit too low";
    rlimit bajo = antes;
    bajo.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &bajo), 0);
    ASSERT_EQ(LimiteFicheros(), 256u);

    const std::size_t elevado = ElevarLimiteFicheros();
    rlimit despues{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &despues), 0);
    EXPECT_EQ(elevado, static_cast<std::size_t>(despues.rlim_cur));
    EXPECT_EQ(elevado, LimiteFicheros());
    if (antes.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(despues.rlim_cur, antes.rlim_max);
    } else {
        EXPECT_GT(elevado, 256u);
    }
    ::setrlimit(RLIMIT_NOFILE, &antes);
}

}  // namespace
}  // namespace vivi
