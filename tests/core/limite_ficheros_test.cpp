// The file limit the service runs under: the installed unit's figure, the raise at
// start-up and the connection cap derived from it.
#include "core/app/limite_ficheros.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "core/app/unidad_systemd.h"
#include "core/ini/ini_file.h"
#include "core/service/duzaruv_iva_vuvovu.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

// The unit text is searched for its LimitNOFILE line, which must fall between [Service] and
// [Install]; stoul reads the figure and stops at the line's end. The default sessions and the
// connection cap derived from that figure must fit in it with room for the service's own files,
// allowing at least ten connections per session.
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
    // With room to spare the cap is the limit less sessions and kFicherosPropios, as with 65536
    // and 256 files. With 1024 files and 1000 sessions that difference is below a quarter of the
    // limit, so the quarter, 256, is taken.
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

struct CasoTopes {
    std::size_t limite;
    std::size_t sesiones;
    std::string maxConexiones;  // [Server] MaxConexiones as written ("": not set)
    std::string porIp;          // [Server] MaxConexionesPorIP
    std::string linea;
};

// The caps a file limit leaves are said at start, set or derived: a low limit lowers them,
// and a client then sees connections closed without a reply.
TEST(TextoTopesConexiones, SaysTheCapsThatTheFileLimitAndTheSettingsGive) {
    const std::string porIp = " desde una misma direcci\xC3\xB3n (MaxConexionesPorIP)";
    const std::string linea = "Conexiones abiertas como mucho: ";
    // Derived caps follow MaxConexionesDefecto: 64 is a quarter of 256, and 108 is what 256 files
    // leave after 20 sessions and the service's own files. The per-address cap defaults to half
    // the total (64 gives 32, 500 gives 250). A set value replaces a derived one, while "-1" and
    // "0" are passed over.
    for (const CasoTopes& c : std::initializer_list<CasoTopes>{
             {256, 1000, "", "", linea + "64 (MaxConexiones), 32" + porIp},
             {256, 20, "", "", linea + "108 (MaxConexiones), 54" + porIp},
             {1024, 1000, "", "", linea + "256 (MaxConexiones), 128" + porIp},
             {65536, 1000, "", "", linea + "64408 (MaxConexiones), 32204" + porIp},
             {256, 1000, "500", "", linea + "500 (MaxConexiones), 250" + porIp},
             {256, 1000, "", "10", linea + "64 (MaxConexiones), 10" + porIp},
             {256, 1000, "-1", "0", linea + "64 (MaxConexiones), 32" + porIp},
             {0, 1000, "", "", linea + "sin tope (MaxConexiones), sin tope" + porIp},
         }) {
        // A fresh folder per case, so keys written for one case are never read in the next.
        test::TempDir dir;
        TIniFile ini(dir.path() / "VivizodOvo.ini");
        if (!c.maxConexiones.empty()) ini.WriteString("Server", "MaxConexiones", c.maxConexiones);
        if (!c.porIp.empty()) ini.WriteString("Server", "MaxConexionesPorIP", c.porIp);
        EXPECT_EQ(TextoTopesConexiones(LeerTopesConexiones(ini, c.limite, c.sesiones)), c.linea)
            << c.limite << " files, " << c.sesiones << " sessions";
    }
}

// The soft limit is lowered to 256 so a raise can be seen; a hard limit of 256 or less leaves
// nothing to raise, hence the skip.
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
    // The returned figure must be the soft limit now in force, and what LimiteFicheros reports.
    EXPECT_EQ(elevado, static_cast<std::size_t>(despues.rlim_cur));
    EXPECT_EQ(elevado, LimiteFicheros());
    if (antes.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(despues.rlim_cur, antes.rlim_max);
    } else {
        // With an unlimited hard limit only a rise above 256 is checked; the original limits are
        // then put back for the rest of the process.
        EXPECT_GT(elevado, 256u);
    }
    ::setrlimit(RLIMIT_NOFILE, &antes);
}

}  // namespace
}  // namespace vivi
