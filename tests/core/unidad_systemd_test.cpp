// The systemd unit that --install writes: it starts the service on the folder the command's
// own run would use.
#include "core/app/unidad_systemd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;

std::string LineaExec(const std::string& unidad) {
    const auto at = unidad.find("\nExecStart=");
    if (at == std::string::npos) return "";
    return unidad.substr(at + 1, unidad.find('\n', at + 1) - at - 1);
}

struct CasoExec {
    const char* nombre;
    std::string programa, appdata;
    std::string exec;
};

// Each path one word however it is written: blanks inside quotes, quotes and backslashes
// escaped, a specifier's "%" and an argument's "$" doubled; a relative folder made
// absolute from the current one, as the command's own run would take it.
TEST(TextoUnidad, StartsTheProgramOnTheFolderAsOneAbsoluteWord) {
    const std::string actual = fs::current_path().string();
    const std::vector<CasoExec> casos = {
        {"the default root", "/usr/bin/vivizodovo", "", R"(ExecStart="/usr/bin/vivizodovo")"},
        {"blanks", "/opt/vivi zod/vivizodovo", "/srv/otra vivizodovo",
         R"(ExecStart="/opt/vivi zod/vivizodovo" --appdata "/srv/otra vivizodovo")"},
        {"relative", "/usr/bin/vivizodovo", "rel/./dir",
         R"(ExecStart="/usr/bin/vivizodovo" --appdata ")" + actual + R"(/rel/dir")"},
        {"quotes, backslashes, specifiers and variables", "/opt/50%$/vivizodovo",
         "/srv/a \"b\" 100% $HOME\\x",
         R"(ExecStart="/opt/50%%$/vivizodovo" --appdata "/srv/a \"b\" 100%% $$HOME\\x")"},
    };
    for (const CasoExec& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(LineaExec(TextoUnidad(caso.programa, caso.appdata)), caso.exec);
    }
}

// VIVIZODOVO_APPDATA selects the root for the command's run, and so for the unit's service,
// which systemd starts without it.
TEST(InstalarUnidad, WritesTheRootTheEnvironmentSelects) {
    test::TempDir dir;
    ::setenv("VIVIZODOVO_APPDATA", "/srv/otra vivizodovo/", 1);
    const fs::path unidad = InstalarUnidad(dir.path(), "/usr/bin/vivizodovo");
    ::unsetenv("VIVIZODOVO_APPDATA");
    EXPECT_EQ(unidad, dir.path() / "DuzaruvIvaVuvovu.service");
    EXPECT_EQ(LineaExec(test::LeerFichero(unidad)),
              R"(ExecStart="/usr/bin/vivizodovo" --appdata "/srv/otra vivizodovo")");

    // Without it, the default root, written out all the same.
    InstalarUnidad(dir.path(), "/usr/bin/vivizodovo");
    EXPECT_EQ(LineaExec(test::LeerFichero(unidad)),
              R"(ExecStart="/usr/bin/vivizodovo" --appdata "/var/lib")");
}

}  // namespace
}  // namespace vivi
